// Pictures the simulated board makes at --init: a nodes line "PATH <= KIND W H" writes a
// PNG of W x H of KIND ("wallpaper" or "border").
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Writes the picture spec ("KIND W H") names to path; 0 or -1.
int board_make_picture(const std::string &path, const std::string &spec);

// Writes w x h RGBA pixels (rows top first) as a PNG file; 0 or -1.
int board_write_png(const std::string &path, int w, int h, const std::vector<uint8_t> &rgba);
