// The synthetic MIPI picture of the stand-in: colour bars that move with every
// frame, a centre square of one fixed colour, and the frame number in large digits.
#include "rk_internal.h"

#include <string.h>
#include <vector>

static const RK_U8 vi_source_bars[8][3] = {
    {235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
    {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16},
};

// 5 x 7 digits, one byte per row, bit 4 the leftmost pixel.
static const RK_U8 vi_source_digits[10][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
};

enum { VI_SOURCE_SHIFT_PER_FRAME = 4, VI_SOURCE_DIGIT_SCALE = 6, VI_SOURCE_DIGITS = 8 };

static void vi_source_fill(RK_U8 *rgb, int stride, int x0, int y0, int w, int h, const RK_U8 c[3])
{
    for (int y = y0; y < y0 + h; y++) {
        RK_U8 *p = rgb + (size_t)y * stride + (size_t)x0 * 3;
        for (int x = 0; x < w; x++, p += 3) {
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
        }
    }
}

static void vi_source_counter(RK_U8 *rgb, int width, int height, int stride, RK_U32 frame_no)
{
    const int s = VI_SOURCE_DIGIT_SCALE, cell = 6 * s;
    const int box_w = VI_SOURCE_DIGITS * cell + 2 * s, box_h = 9 * s;
    if (box_w + 2 * s > width || box_h + 2 * s > height)
        return;
    static const RK_U8 black[3] = {0, 0, 0}, white[3] = {255, 255, 255};
    vi_source_fill(rgb, stride, s, s, box_w, box_h, black);
    RK_U32 n = frame_no;
    for (int d = VI_SOURCE_DIGITS - 1; d >= 0; d--, n /= 10) {
        const RK_U8 *glyph = vi_source_digits[n % 10];
        for (int row = 0; row < 7; row++)
            for (int col = 0; col < 5; col++)
                if (glyph[row] & (0x10 >> col))
                    vi_source_fill(rgb, stride, 2 * s + d * cell + col * s, 2 * s + row * s, s, s, white);
    }
}

void vi_source_render(RK_U8 *rgb, int width, int height, int stride, RK_U32 frame_no)
{
    // One row of two bar cycles; every row is a window into it.
    thread_local std::vector<RK_U8> row;
    row.resize((size_t)width * 6);
    int bar_w = width / 8 > 0 ? width / 8 : 1;
    for (int x = 0; x < 2 * width; x++) {
        int bar = (x % width) / bar_w;
        memcpy(&row[(size_t)x * 3], vi_source_bars[bar > 7 ? 7 : bar], 3);
    }
    int shift = (int)((frame_no * VI_SOURCE_SHIFT_PER_FRAME) % (RK_U32)width);
    const RK_U8 *window = &row[(size_t)(width - shift) * 3];
    for (int y = 0; y < height; y++)
        memcpy(rgb + (size_t)y * stride, window, (size_t)width * 3);

    static const RK_U8 square[3] = {RK_STUB_SQUARE_R, RK_STUB_SQUARE_G, RK_STUB_SQUARE_B};
    int side = RK_STUB_SQUARE_SIZE;
    if (side <= width && side <= height)
        vi_source_fill(rgb, stride, (width - side) / 2, (height - side) / 2, side, side, square);
    vi_source_counter(rgb, width, height, stride, frame_no);
}
