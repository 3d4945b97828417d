// Block-device seam: mount(2), umount2(2), statvfs(3) and the block-device ioctls
// (BLKFLSBUF, BLKRRPART) of the SD card. Same arguments, results and errno as the
// system calls; the device build maps them straight onto the kernel.
#pragma once
#include <sys/statvfs.h>

int blockdev_mount(const char *source, const char *target, const char *fstype, unsigned long flags,
                   const char *options);
int blockdev_umount2(const char *target, int flags);
int blockdev_statvfs(const char *path, struct statvfs *st);
// One argument-less block-device ioctl on an open device (BLKFLSBUF, BLKRRPART).
int blockdev_ioctl(int fd, unsigned long request);
