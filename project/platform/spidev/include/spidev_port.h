// SPI device port: opening a spidev node and its ioctls (mode, word size, clock,
// SPI_IOC_MESSAGE transfers). Callers use these in place of open/ioctl/close, so the
// device build maps them to the kernel's spidev and the PC to a simulated peer.
#pragma once

// Opens a spidev node read-write; descriptor, or -1 with errno set.
int spidev_open(const char *path);
// As ioctl(2) for the SPI_IOC_* requests of linux/spi/spidev.h; -1 with errno on failure.
int spidev_ioctl(int fd, unsigned long request, void *arg);
// Closes a descriptor from spidev_open.
int spidev_close(int fd);
