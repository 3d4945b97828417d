// Pictures the simulated board makes at --init: a nodes line "PATH <= KIND W H" writes a
// picture of W x H of KIND ("wallpaper", "border" or an icon of board_icons.cpp), as PNG,
// or as a raw icon file when PATH ends in ".bgra".
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Writes the picture spec ("KIND W H") names to path; 0 or -1.
int board_make_picture(const std::string &path, const std::string &spec);

// Writes w x h RGBA pixels (rows top first) as a PNG file; 0 or -1.
int board_write_png(const std::string &path, int w, int h, const std::vector<uint8_t> &rgba);

// Writes w x h RGBA pixels as a raw icon file: u32 width, u32 height (little-endian),
// then the pixels row by row as the bytes B, G, R, A; 0 or -1.
int board_write_bgra(const std::string &path, int w, int h, const std::vector<uint8_t> &rgba);

// Draws the icon kind names into w x h RGBA pixels; 0, or -1 for an unknown kind.
int board_draw_icon(const std::string &kind, int w, int h, std::vector<uint8_t> &rgba);
