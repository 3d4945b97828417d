// Sysfs attribute access: a write opens the node write-only with truncation, writes the
// whole text once and closes it; a read takes one read of the node. Results are 0 or -1
// with errno kept (EIO for a short write); callers log the failure in their own words.
#pragma once
#include <sys/types.h>

// How far one access got, for callers whose log lines tell the steps apart.
struct sysfs_io_t {
    bool opened; // the node was opened
    ssize_t done; // bytes the one read or write moved; -1 when it failed or never ran
};

// Writes the text (without its terminating NUL). io may be null.
int sysfs_write_text(const char *path, const char *text, sysfs_io_t *io);
// Writes the value as decimal text.
int sysfs_write_int(const char *path, long value, sysfs_io_t *io);
// Reads at most size - 1 bytes and terminates them (an empty text after a failed read).
int sysfs_read_text(const char *path, char *buf, size_t size, sysfs_io_t *io);
