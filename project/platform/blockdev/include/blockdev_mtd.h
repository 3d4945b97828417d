// MTD seam: the ioctls of an MTD character device (/dev/mtdN) that a program erasing
// and rewriting a raw flash partition needs, MEMGETINFO and MEMERASE. Same arguments,
// results and errno as ioctl(2); the device build maps it straight onto the kernel.
#pragma once
#include <sys/ioctl.h>
#include <mtd/mtd-user.h>

// MEMGETINFO (arg: struct mtd_info_user *) or MEMERASE (arg: struct erase_info_user *).
int blockdev_mtd_ioctl(int fd, unsigned long request, void *arg);
