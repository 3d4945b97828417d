// Thumbnail pixels against values worked out by hand: the conversion, the
// brightness sample, the centred square of a 1080p frame and the last-row rule.
#include "thumb_render.h"

#include <gtest/gtest.h>
#include <vector>

TEST(ThumbRender, ConversionMatchesHandValues)
{
    // Terms by hand: (11610u)>>12, (2253u)>>12, (4634v)>>12, (9181v)>>12 with u = U-128,
    // v = V-128; a negative product shifts towards minus infinity.
    struct {
        int y, u, v;
        uint8_t b, g, r;
    } cases[] = {
        {100, 128, 128, 100, 100, 100}, // 0, 0, 0, 0: grey stays grey
        {80, 100, 160, 0, 60, 151},     // -80, -16, 36, 71
        {100, 200, 50, 255, 150, 0},    // 204, 39, -89, -175: B saturates high, R low
        {235, 0, 255, 0, 163, 255},     // -363, -71, 143, 284
        {0, 255, 0, 255, 76, 0},        // 359, 69, -145, -287
        {16, 128, 128, 16, 16, 16},
    };
    for (const auto &c : cases) {
        uint8_t out[4];
        thumb_yuv_to_bgra(c.y, c.u, c.v, out);
        EXPECT_EQ(out[0], c.b) << c.y << "," << c.u << "," << c.v;
        EXPECT_EQ(out[1], c.g) << c.y << "," << c.u << "," << c.v;
        EXPECT_EQ(out[2], c.r) << c.y << "," << c.u << "," << c.v;
        EXPECT_EQ(out[3], 0xFF);
    }
}

TEST(ThumbRender, BrightnessSamplesEverySixteenthByteOverStrideAndAlignedHeight)
{
    // 32 x 32 visible in a 48 x 48 buffer: samples at rows and columns 0, 16, 32.
    std::vector<uint8_t> buf(48 * 48 * 3 / 2, 0);
    buf[0] = 90;           // (0, 0)
    buf[32 * 48 + 32] = 90; // (32, 32): in the padding, still sampled
    buf[1] = 255;          // not a sample
    thumb_frame_t f = {buf.data(), 32, 32, 48, 48};
    EXPECT_EQ(thumb_brightness(&f), 180 / 9);
    // Without stride and aligned height the visible 32 x 32 gives 4 samples.
    thumb_frame_t g = {buf.data(), 32, 32, 0, 0};
    buf[16 * 32 + 16] = 6;
    EXPECT_EQ(thumb_brightness(&g), (90 + 6) / 4);
}

TEST(ThumbRender, FullHdFrameUsesTheCentredSquare)
{
    const int w = 1920, h = 1080, stride = 1920, vir_h = 1088;
    std::vector<uint8_t> buf((size_t)stride * vir_h * 3 / 2, 128);
    // Luma carries the column's low byte at row 0 and marks the square's corners.
    for (int x = 0; x < w; x++)
        buf[x] = (uint8_t)(x & 0xFF);
    buf[(size_t)1072 * stride + 1492] = 201; // output (143, 143): y = 143*1080/144 = 1072, x = 420 + 1072
    // Chroma of the pair holding column 420 at row 0: U 28, V 228.
    uint8_t *uv = buf.data() + (size_t)stride * vir_h;
    uv[420] = 28;
    uv[421] = 228;
    std::vector<uint8_t> out(144 * 144 * 4);
    thumb_frame_t f = {buf.data(), w, h, stride, vir_h};
    thumb_render(&f, 144, 144, out.data());
    // (0, 0): source (420, 0), Y = 420 & 0xFF = 164, u = -100, v = 100.
    uint8_t expect[4];
    thumb_yuv_to_bgra(164, 28, 228, expect);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4), std::vector<uint8_t>(expect, expect + 4));
    EXPECT_EQ(expect[0], 0);   // 164 - 284
    EXPECT_EQ(expect[1], 107); // 164 + 56 - 113
    EXPECT_EQ(expect[2], 255); // 164 + 224
    // (1, 0): source column 420 + 7 = 427, Y = 427 & 0xFF = 171, grey chroma.
    EXPECT_EQ(out[4], 171);
    // (143, 143): the marked byte.
    EXPECT_EQ(out[((size_t)143 * 144 + 143) * 4 + 1], 201);
}

TEST(ThumbRender, UpscaleRepeatsRowsAndColumns)
{
    // A 16 x 16 frame scaled to 32 x 32 maps output i to source i / 2.
    std::vector<uint8_t> buf(16 * 16 * 3 / 2, 128);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            buf[y * 16 + x] = (uint8_t)(y * 16 + x);
    std::vector<uint8_t> out(32 * 32 * 4);
    thumb_frame_t f = {buf.data(), 16, 16, 16, 16};
    thumb_render(&f, 32, 32, out.data());
    for (int i : {0, 1, 17, 31})
        for (int j : {0, 5, 30, 31})
            EXPECT_EQ(out[((size_t)i * 32 + j) * 4], (i / 2) * 16 + j / 2) << i << "," << j;
}
