// Test pictures: small PNG and JPEG files written with libpng and libjpeg, and byte
// surgery on them (truncation, patched header sizes).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Writes a PNG of width x height; samples are one row after another, channels as the
// colour type has them (palette pictures take palette indices and the given palette
// of RGB triplets and optional tRNS alphas). 0 or -1.
int picture_write_png(const std::string &path, int width, int height, int color_type, int bit_depth,
                      const std::vector<uint8_t> &samples, const std::vector<uint8_t> &palette = {},
                      const std::vector<uint8_t> &trns = {}, bool interlaced = false);
// How 4-component samples are stored: CMYK with an Adobe marker, CMYK without one, or
// YCCK (with the marker).
enum { PICTURE_CMYK_ADOBE, PICTURE_CMYK_PLAIN, PICTURE_YCCK };
// Writes a JPEG (quality 95) of width x height from R,G,B samples (grey samples when
// components is 1, C,M,Y,K samples stored as cmyk_form says when 4); 0 or -1.
int picture_write_jpeg(const std::string &path, int width, int height, const std::vector<uint8_t> &rgb,
                       int components = 3, int cmyk_form = PICTURE_CMYK_ADOBE);

std::vector<uint8_t> picture_read(const std::string &path);
void picture_write(const std::string &path, const std::vector<uint8_t> &bytes);
// A fresh temporary folder, removed by picture_remove_dir.
std::string picture_temp_dir();
void picture_remove_dir(const std::string &dir);
