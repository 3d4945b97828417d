// The synthetic picture: the fixed centre square, bars that move, a counter that
// changes with the frame number.
#include "rk_internal.h"

#include <gtest/gtest.h>
#include <string.h>
#include <vector>

namespace {
const int W = 1920, H = 1080;
std::vector<RK_U8> render(RK_U32 frame_no)
{
    std::vector<RK_U8> rgb((size_t)W * H * 3);
    vi_source_render(rgb.data(), W, H, W * 3, frame_no);
    return rgb;
}
const RK_U8 *px(const std::vector<RK_U8> &rgb, int x, int y)
{
    return &rgb[((size_t)y * W + x) * 3];
}
}

TEST(ViSource, SquareStaysBarsMoveCounterChanges)
{
    std::vector<RK_U8> a = render(1), b = render(2);
    for (const auto *f : {&a, &b}) {
        const RK_U8 *c = px(*f, W / 2, H / 2);
        EXPECT_EQ(c[0], RK_STUB_SQUARE_R);
        EXPECT_EQ(c[1], RK_STUB_SQUARE_G);
        EXPECT_EQ(c[2], RK_STUB_SQUARE_B);
    }
    // Near a bar edge the colour differs between frames; the square does not.
    bool moved = false;
    for (int x = 230; x < 250; x++)
        moved |= memcmp(px(a, x, 500), px(b, x, 500), 3) != 0;
    EXPECT_TRUE(moved);
    // The counter's box (top left) differs, the bottom right corner is only bars.
    EXPECT_NE(memcmp(px(a, 0, 6), px(b, 0, 6), (size_t)W * 3 * 40), 0);
    std::vector<RK_U8> c = render(1);
    EXPECT_EQ(a, c); // the same frame number gives the same picture
}
