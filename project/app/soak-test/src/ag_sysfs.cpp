// Soak sysfs access on top of the project's attribute helpers, with the soak log's
// failure lines; trailing line ends and blanks are removed from what is read.
#include "ag_hw.h"
#include "ag_log.h"
#include "sysfs_attr.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

// Reads and writes sysfs attributes as text, with the integer versions converting on top of the
// string versions. Failures are logged here, where the opened flag filled in by the helper tells a
// failed open from a failed transfer, so callers need only test for a negative result. The string
// versions return a length on success, which can be 0, and the integer reader returns 0.
int sysfs_write_str(const char *path, const char *text)
{
    sysfs_io_t io;
    if (sysfs_write_text(path, text, &io) == 0)
        return (int)strlen(text);
    if (!io.opened)
        AG_LOGE("sysfs open(%s, WR) failed: %s", path, strerror(errno));
    else
        AG_LOGE("sysfs write(%s) failed: %s", path, strerror(errno));
    return -1;
}

int sysfs_write_int(const char *path, int value)
{
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    return sysfs_write_str(path, text);
}

int sysfs_read_str(const char *path, char *buf, size_t size)
{
    if (!buf || size == 0)
        return -1;
    sysfs_io_t io;
    if (sysfs_read_text(path, buf, size, &io) != 0) {
        if (!io.opened)
            AG_LOGE("sysfs open(%s, RD) failed: %s", path, strerror(errno));
        else
            AG_LOGE("sysfs read(%s) failed: %s", path, strerror(errno));
        return -1;
    }
    size_t len = strlen(buf);
    // "52000\n" becomes "52000" with length 5, which lets callers compare the text with strcmp.
    while (len > 0 && (buf[len - 1] == '\n' || buf[len - 1] == '\r' || buf[len - 1] == ' '))
        buf[--len] = '\0';
    return (int)len;
}

int sysfs_read_int(const char *path, int *out)
{
    char text[64];
    if (sysfs_read_str(path, text, sizeof text) < 0)
        return -1;
    char *end = nullptr;
    long v = strtol(text, &end, 10);
    // No digit was consumed, as with an empty attribute. Text after a leading number is accepted
    // and ignored.
    if (end == text) {
        AG_LOGE("sysfs read(%s) parse fail: '%s'", path, end);
        return -1;
    }
    // A null out still checks that the attribute holds a number.
    if (out)
        *out = (int)v;
    return 0;
}

// Follows symbolic links, takes a null path as absent and logs nothing, so it suits paths that may
// be missing.
int path_exists(const char *path)
{
    struct stat st;
    return path && stat(path, &st) == 0 ? 1 : 0;
}
