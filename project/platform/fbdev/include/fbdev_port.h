// Framebuffer and input-device port: the framebuffer ioctls (screen information,
// blanking) and the input device's name ioctl. On a character device these are the
// kernel's; on the simulated board's plain files and FIFOs they are emulated from
// the board's sysfs attributes of that device.
#pragma once

// As ioctl(2) for FBIOGET_VSCREENINFO, FBIOGET_FSCREENINFO and FBIOBLANK.
int fbdev_ioctl(int fd, unsigned long request, void *arg);
// As ioctl(2) for EVIOCGNAME(len): the device name with its NUL; its length, or -1.
int evdev_ioctl(int fd, unsigned long request, void *arg);
