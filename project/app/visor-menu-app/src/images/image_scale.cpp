// Scaling of 32-bit BGRA pictures for the image loader: the 2D copier first, software
// nearest-neighbour scaling when the copier fails.
#include "image_scale.h"

#include <cstdio>
#include <cstring>

void image_scale_soft(const uint8_t *src, int src_w, int src_h, uint8_t *dst, int dst_w, int dst_h)
{
    for (int y = 0; y < dst_h; y++) {
        uint64_t sy = (uint64_t)y * (uint64_t)src_h / (uint64_t)dst_h;
        if (sy > (uint64_t)src_h - 1)
            sy = (uint64_t)src_h - 1;
        const uint8_t *src_row = src + (size_t)sy * (size_t)src_w * 4;
        uint8_t *dst_row = dst + (size_t)y * (size_t)dst_w * 4;
        for (int x = 0; x < dst_w; x++) {
            uint64_t sx = (uint64_t)x * (uint64_t)src_w / (uint64_t)dst_w;
            if (sx > (uint64_t)src_w - 1)
                sx = (uint64_t)src_w - 1;
            memcpy(dst_row + (size_t)x * 4, src_row + sx * 4, 4);
        }
    }
}

void image_scale(const uint8_t *src, int src_w, int src_h, uint8_t *dst, int dst_w, int dst_h)
{
    if (image_scale_rga(src, src_w, src_h, dst, dst_w, dst_h) == 0)
        return;
    printf("[THUMB] RGA resize failed, using software fallback\n");
    image_scale_soft(src, src_w, src_h, dst, dst_w, dst_h);
}
