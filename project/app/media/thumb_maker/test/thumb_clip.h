// Test clips made with the recorder's encoder and muxer (VENC channel 1, rkmuxer):
// a grey picture with a centred square of one colour, after some dark frames.
#pragma once
#include <stdint.h>
#include <string>

struct thumb_clip_t {
    int h265 = 0;
    int width = 320, height = 240;
    int frames = 30;
    int dark_frames = 0; // first frames all of luma dark_y, grey chroma
    uint8_t dark_y = 4;
    uint8_t y = 150, u = 60, v = 200; // the square's colour; the rest is Y 60, grey
    int noise = 0; // 1: the grey moves with noise, so that every frame costs bits
};

// Writes the clip to path; 0 or -1.
int thumb_clip_write(const std::string &path, const thumb_clip_t &clip);
