// Sysfs and small text files of the overlay: one whole write per attribute, a first
// line or an unsigned decimal read back.
#pragma once
#include <string>

// Opens path write-only with truncation and writes text once; failures go to standard
// error as "[OSD] open %s failed: %s" or "[OSD] write %s failed: %s". 0 or -1.
int osd_sysfs_write(const char *path, const char *text);
// The first line of path without its newline; -1 when it cannot be read.
int osd_sysfs_read_line(const char *path, std::string &line);
// An unsigned decimal at the start of path; -1 when unreadable or not a number.
int osd_sysfs_read_uint(const char *path, unsigned *value);
