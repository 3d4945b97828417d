// Sysfs attribute access: the open, the single write or read and the close of one node,
// with errno kept across the close.
#include "sysfs_attr.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int sysfs_write_text(const char *path, const char *text, sysfs_io_t *io)
{
    sysfs_io_t local;
    if (!io)
        io = &local;
    io->done = -1;
    int fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
    io->opened = fd >= 0;
    if (fd < 0)
        return -1;
    size_t len = strlen(text);
    io->done = write(fd, text, len);
    int err = errno;
    close(fd);
    if (io->done == (ssize_t)len)
        return 0;
    errno = io->done < 0 ? err : EIO;
    return -1;
}

int sysfs_write_int(const char *path, long value, sysfs_io_t *io)
{
    char text[24];
    snprintf(text, sizeof text, "%ld", value);
    return sysfs_write_text(path, text, io);
}

int sysfs_read_text(const char *path, char *buf, size_t size, sysfs_io_t *io)
{
    sysfs_io_t local;
    if (!io)
        io = &local;
    io->done = -1;
    buf[0] = '\0';
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    io->opened = fd >= 0;
    if (fd < 0)
        return -1;
    io->done = read(fd, buf, size - 1);
    int err = errno;
    close(fd);
    if (io->done < 0) {
        errno = err;
        return -1;
    }
    buf[io->done] = '\0';
    return 0;
}
