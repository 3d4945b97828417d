// Shared pieces of the fuzz targets: the input as an open file and a quiet system log.
#pragma once
#include <cstddef>
#include <cstdint>

// A memory file holding the bytes, its offset at 0; the descriptor or -1.
int fuzz_memfd(const uint8_t *data, size_t size);
// "/proc/self/fd/N" of an open descriptor, for code that opens paths.
const char *fuzz_fd_path(int fd);
