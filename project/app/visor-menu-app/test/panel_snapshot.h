// The board's panels as a program test sees them: a snapshot of both panels (left, then
// right, in one PNG) and the colour of one of its pixels.
#pragma once
#include <string>

// The colour at (x, y) of a PNG file, 0xRRGGBB, or -1 when it cannot be read.
long png_pixel(const std::string &file, int x, int y);
// True when every channel of got is within 8 of want's (the panels' colour depth).
bool near_colour(long got, long want);
// Takes a snapshot into file; the colour at (x, y), or -1.
long snapshot_pixel(const std::string &file, int x, int y);
// Waits until a snapshot shows a colour near want at (x, y) (or, with differ, one far
// from it); the panels follow the state within a refresh or two.
bool snapshot_wait(const std::string &file, int x, int y, long want, bool differ = false);
