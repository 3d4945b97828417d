// Descriptor helpers.
#include "fdio.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

int fdio_write_all(int fd, const void *buf, size_t n)
{
    const char *p = static_cast<const char *>(buf);
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            if (w == 0)
                errno = EIO;
            return -1;
        }
        p += w;
        n -= (size_t)w;
    }
    return 0;
}

void fdio_take_stdio(int fd, int vbuf_mode)
{
    fflush(stdout);
    fflush(stderr);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    close(fd);
    if (vbuf_mode >= 0) {
        setvbuf(stdout, nullptr, vbuf_mode, 0);
        setvbuf(stderr, nullptr, vbuf_mode, 0);
    }
}
