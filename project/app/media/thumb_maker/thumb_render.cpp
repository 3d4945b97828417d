// Thumbnail pixels: brightness sampling, the centred square, nearest-pixel
// scaling and the integer NV12 to B, G, R, 0xFF conversion.
#include "thumb_render.h"

static uint8_t thumb_clamp(int v)
{
    return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

int thumb_brightness(const thumb_frame_t *f)
{
    const int cols = f->stride ? f->stride : f->width;
    const int rows = f->vir_height ? f->vir_height : f->height;
    long long sum = 0, count = 0;
    for (int y = 0; y < rows; y += 16)
        for (int x = 0; x < cols; x += 16) {
            sum += f->data[(long long)y * cols + x];
            count++;
        }
    return count ? (int)(sum / count) : 0;
}

void thumb_yuv_to_bgra(int y, int u, int v, uint8_t out[4])
{
    u -= 128;
    v -= 128;
    out[0] = thumb_clamp(y + ((11610 * u) >> 12));
    out[1] = thumb_clamp(y - ((2253 * u) >> 12) - ((4634 * v) >> 12));
    out[2] = thumb_clamp(y + ((9181 * v) >> 12));
    out[3] = 0xFF;
}

void thumb_render(const thumb_frame_t *f, int out_w, int out_h, uint8_t *bgra)
{
    const int s = f->width < f->height ? f->width : f->height;
    const int x0 = (f->width - s) / 2, y0 = (f->height - s) / 2;
    const uint8_t *uv = f->data + (long long)f->stride * f->vir_height;
    for (int i = 0; i < out_h; i++) {
        int y = i * s / out_h + y0;
        if (y >= f->height)
            y = f->height - 1;
        const uint8_t *luma = f->data + (long long)y * f->stride;
        const uint8_t *chroma = uv + (long long)(y / 2) * f->stride;
        for (int j = 0; j < out_w; j++) {
            int x = j * s / out_w + x0;
            if (x >= f->width)
                x = f->width - 1;
            const int pair = 2 * (x / 2);
            thumb_yuv_to_bgra(luma[x], chroma[pair], chroma[pair + 1], bgra + ((long long)i * out_w + j) * 4);
        }
    }
}
