// Thumbnail pixels: the brightness test of a decoded NV12 frame, and its centred
// square cropped, scaled to the nearest pixel and converted to B, G, R, 0xFF.
#pragma once
#include <stdint.h>

// One decoded NV12 frame: the luma plane at stride x vir_height, the chroma pairs after it.
typedef struct {
    const uint8_t *data;
    int width;
    int height;
    int stride;
    int vir_height;
} thumb_frame_t;

#define THUMB_BRIGHT_MIN 24

// Mean of the luma bytes at every 16th column of every 16th row over the stride
// and aligned height (the width and height where those are 0).
int thumb_brightness(const thumb_frame_t *frame);
// One full-range pixel in integer arithmetic: out = B, G, R, 0xFF.
void thumb_yuv_to_bgra(int y, int u, int v, uint8_t out[4]);
// Fills out_w x out_h x 4 bytes of bgra from the frame's centred square.
void thumb_render(const thumb_frame_t *frame, int out_w, int out_h, uint8_t *bgra);
