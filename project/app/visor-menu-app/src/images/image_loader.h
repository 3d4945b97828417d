// The image loader every picture of the menu goes through: decode a PNG or JPEG file,
// scale it to the size asked for and wrap it as an LVGL true-colour image.
#pragma once
#include <cstdint>

#include "image_decode.h"
#include "lvgl.h"

// A decoded picture owned by its caller: pixels blue, green, red, 255, rows top to
// bottom without padding; dsc shows them to LVGL.
struct thumbnail_image_t {
    uint8_t *pixels;
    int32_t width; // target size
    int32_t height;
    int32_t src_width; // decoded picture's size
    int32_t src_height;
    lv_img_dsc_t dsc;
};

// Decodes path and scales it to exactly width x height into image; 0 or -1.
int thumbnail_load(const char *path, int width, int height, thumbnail_image_t *image);
// Frees the pixels and clears the record (safe on an empty one).
void thumbnail_free(thumbnail_image_t *image);
