// Fuzz target support: the input as a memory file, and syslog kept off the host's log
// (the parsers log every bad frame; thousands of runs a second would flood it).
#include "fuzz_support.h"

#include <cstdarg>
#include <cstdio>
#include <sys/mman.h>
#include <syslog.h>
#include <unistd.h>

int fuzz_memfd(const uint8_t *data, size_t size)
{
    int fd = memfd_create("fuzz_input", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            close(fd);
            return -1;
        }
        done += (size_t)n;
    }
    lseek(fd, 0, SEEK_SET);
    return fd;
}

const char *fuzz_fd_path(int fd)
{
    static char path[32];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return path;
}

extern "C" {
void openlog(const char *, int, int) {}
void closelog(void) {}
void syslog(int, const char *, ...) {}
void vsyslog(int, const char *, va_list) {}
}
