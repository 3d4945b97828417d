// Sysfs access of the overlay: whole-text writes with the overlay's error lines and
// first-line reads of attributes.
#include "osd_sysfs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int osd_sysfs_write(const char *path, const char *text)
{
    int fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "[OSD] open %s failed: %s\n", path, strerror(errno));
        return -1;
    }
    size_t len = strlen(text);
    ssize_t n = write(fd, text, len);
    int err = errno;
    close(fd);
    if (n != (ssize_t)len) {
        fprintf(stderr, "[OSD] write %s failed: %s\n", path, n < 0 ? strerror(err) : "short write");
        return -1;
    }
    return 0;
}

int osd_sysfs_read_line(const char *path, std::string &line)
{
    FILE *f = fopen(path, "re");
    if (!f)
        return -1;
    char buf[128];
    bool ok = fgets(buf, sizeof buf, f) != nullptr;
    fclose(f);
    if (!ok)
        return -1;
    buf[strcspn(buf, "\r\n")] = 0;
    line = buf;
    return 0;
}

int osd_sysfs_read_uint(const char *path, unsigned *value)
{
    std::string line;
    if (osd_sysfs_read_line(path, line) != 0)
        return -1;
    const char *s = line.c_str();
    while (*s == ' ' || *s == '\t')
        s++;
    if (*s < '0' || *s > '9')
        return -1;
    char *end = nullptr;
    unsigned long v = strtoul(s, &end, 10);
    *value = (unsigned)v;
    return 0;
}
