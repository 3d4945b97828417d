// Picture decoding for the menu: file-type sniffing, header-only size probes, and PNG
// (libpng) and JPEG (libjpeg) decoding into 32-bit pixels in the order blue, green,
// red, 255. Sizes from a file's header are checked before any buffer is sized.
#pragma once
#include <cstddef>
#include <cstdint>

enum { IMAGE_TYPE_OTHER = 0, IMAGE_TYPE_PNG = 1, IMAGE_TYPE_JPEG = 2 };

// Largest picture side and area a decode accepts.
#define IMAGE_MAX_SIDE 8192
#define IMAGE_MAX_PIXELS (32u * 1000u * 1000u)

// IMAGE_TYPE_PNG or IMAGE_TYPE_JPEG from the first 8 bytes; IMAGE_TYPE_OTHER for
// anything else, a shorter file or one that cannot be opened.
int image_sniff(const char *path);
// The picture's dimensions from its header, without decoding pixels; 0 or -1.
int image_probe_size(const char *path, int *width, int *height);

// width x height x 4 into bytes when both sides are 1..limit, the area is at most
// max_pixels and nothing overflows; 0 or -1.
int image_buffer_size(int64_t width, int64_t height, int64_t limit, uint64_t max_pixels, size_t *bytes);

// Decodes a PNG or JPEG file into a new buffer (free with free()); 0 or -1 with the
// failure logged.
int image_decode_png(const char *path, uint8_t **pixels, int *width, int *height);
int image_decode_jpeg(const char *path, uint8_t **pixels, int *width, int *height);
