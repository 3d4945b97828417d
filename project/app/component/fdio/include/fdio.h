// Descriptor helpers: a write that puts out every byte, and standard output and error
// handed over to a log file's descriptor.
#pragma once
#include <cstddef>

// Writes all n bytes of buf to fd (short writes continue, EINTR repeats): 0, or -1 with
// errno set (EIO for a write that wrote nothing).
int fdio_write_all(int fd, const void *buf, size_t n);

// Flushes stdout and stderr, makes fd descriptors 1 and 2 and closes it. vbuf_mode
// (_IOLBF, _IONBF) sets both streams' buffering; -1 leaves it as it was.
void fdio_take_stdio(int fd, int vbuf_mode);
