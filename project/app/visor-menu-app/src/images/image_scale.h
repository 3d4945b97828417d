// Scaling of 32-bit BGRA pictures: the 2D copier when it takes the job, else
// nearest-neighbour scaling in software.
#pragma once
#include <cstdint>

// Nearest-neighbour: target (x, y) takes source (min(x*sw/dw, sw-1), min(y*sh/dh, sh-1)).
void image_scale_soft(const uint8_t *src, int src_w, int src_h, uint8_t *dst, int dst_w, int dst_h);
// Scales with the 2D copier; 0, or -1 with its error logged.
int image_scale_rga(const uint8_t *src, int src_w, int src_h, uint8_t *dst, int dst_w, int dst_h);
// The copier, and the software path when it fails.
void image_scale(const uint8_t *src, int src_w, int src_h, uint8_t *dst, int dst_w, int dst_h);
