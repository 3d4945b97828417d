// File writes of the pages that copy files (the upgrade archive, the custom wallpaper).
#pragma once
#include <cstddef>

// Writes all n bytes of buf to fd (short writes continue, EINTR repeats); false on an
// error with errno set (EIO for a write that wrote nothing).
bool page_write_all(int fd, const char *buf, size_t n);
