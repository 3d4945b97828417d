// Panel composition: where the SoC's frame lands, the overlay's 8-bit pixels on each panel
// while its own output is on, the 3D split, and the live feed in place of the SoC picture.
#include "panel_compose.h"
#include "rk_common.h"

#include <gtest/gtest.h>
#include <string>

namespace {
const int W = 16, H = 8;

// A 16 x 8 RGB565 frame, all 0x001F (blue) but (3, 2) red and (12, 5) green.
panel_inputs_t soc_inputs()
{
    panel_inputs_t in;
    in.head.magic = VO_PANEL_MAGIC;
    in.head.version = 1;
    in.head.panel_w = W;
    in.head.panel_h = H;
    in.head.enabled = 1;
    in.head.chn[0] = {1, 1, 0, 0, W, H, 0, 0, W, H, W, RK_FMT_RGB565};
    std::vector<uint8_t> &px = in.chn_px[0];
    px.assign(W * H * 2, 0);
    for (int i = 0; i < W * H; i++)
        px[i * 2] = 0x1F;
    px[(2 * W + 3) * 2] = 0x00, px[(2 * W + 3) * 2 + 1] = 0xF8;
    px[(5 * W + 12) * 2] = 0xE0, px[(5 * W + 12) * 2 + 1] = 0x07;
    return in;
}

uint32_t at(const std::vector<uint8_t> &rgba, int x, int y)
{
    const uint8_t *p = &rgba[((size_t)y * W * 2 + x) * 4];
    return (uint32_t)p[0] << 16 | p[1] << 8 | p[2];
}
}

TEST(PanelCompose, SocFrameOnBothPanels)
{
    std::vector<uint8_t> rgba;
    panel_compose(soc_inputs(), W, H, rgba);
    ASSERT_EQ(rgba.size(), (size_t)W * 2 * H * 4);
    EXPECT_EQ(at(rgba, 3, 2), 0xFF0000u);
    EXPECT_EQ(at(rgba, W + 3, 2), 0xFF0000u);
    EXPECT_EQ(at(rgba, 12, 5), 0x00FF00u);
    EXPECT_EQ(at(rgba, 0, 0), 0x0000FFu);
    EXPECT_EQ(rgba[3], 0xFF); // opaque
}

TEST(PanelCompose, NothingShownWhenTheOutputIsOff)
{
    panel_inputs_t in = soc_inputs();
    in.head.chn[0].shown = 0;
    std::vector<uint8_t> rgba;
    panel_compose(in, W, H, rgba);
    EXPECT_EQ(at(rgba, 3, 2), 0u);
    in = soc_inputs();
    in.head.enabled = 0;
    panel_compose(in, W, H, rgba);
    EXPECT_EQ(at(rgba, 3, 2), 0u);
}

TEST(PanelCompose, SplitStretchesEachHalfOntoItsPanel)
{
    panel_inputs_t in = soc_inputs();
    in.split = 1;
    std::vector<uint8_t> rgba;
    panel_compose(in, W, H, rgba);
    EXPECT_EQ(at(rgba, 6, 2), 0xFF0000u); // left half: x 3 doubled
    EXPECT_EQ(at(rgba, 7, 2), 0xFF0000u);
    EXPECT_EQ(at(rgba, 3, 2), 0x0000FFu);
    EXPECT_EQ(at(rgba, W + 8, 5), 0x00FF00u); // right half: x 12 is 4 into it
    EXPECT_EQ(at(rgba, W + 9, 5), 0x00FF00u);
}

TEST(PanelCompose, OsdFramebufferOverlaysAtItsOriginWhileAnOutputShowsIt)
{
    panel_inputs_t in = soc_inputs();
    in.osd_left = in.osd_right = 1;
    in.osd_x = 4;
    in.osd_y = 1;
    in.fb_w = 3, in.fb_h = 2, in.fb_stride = 4;
    // R2G2B2A2: 0xC3 opaque red, 0x00 transparent, 0xFF opaque white, 0x31 green at alpha 1/3.
    in.fb = {0xC3, 0x00, 0xFF, 0xEE, 0x31, 0x00, 0x00, 0x00};
    std::vector<uint8_t> rgba;
    panel_compose(in, W, H, rgba);
    for (int panel_x : {0, W}) {
        EXPECT_EQ(at(rgba, panel_x + 4, 1), 0xFF0000u);
        EXPECT_EQ(at(rgba, panel_x + 5, 1), 0x0000FFu);
        EXPECT_EQ(at(rgba, panel_x + 6, 1), 0xFFFFFFu);
        EXPECT_EQ(at(rgba, panel_x + 7, 1), 0x0000FFu); // past the width: the stride's padding is not drawn
        EXPECT_EQ(at(rgba, panel_x + 4, 2), 0x0055AAu); // green 255 at 85/255 over blue 255
    }
}

// Output 1 overlays the left panel, output 3 the right one, each alone; also in 3D,
// where each panel shows its half of the picture.
TEST(PanelCompose, EachPanelOverlaysWhileItsOwnOutputIsOn)
{
    struct {
        int out1, out3;
    } table[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int split : {0, 1})
        for (const auto &row : table) {
            panel_inputs_t in = soc_inputs();
            in.split = split;
            in.osd_left = row.out1;
            in.osd_right = row.out3;
            // One opaque white pixel on each half of the picture: (2, 6) and (10, 6).
            in.fb_w = in.fb_stride = W, in.fb_h = H;
            in.fb.assign(W * H, 0);
            in.fb[6 * W + 2] = in.fb[6 * W + 10] = 0xFF;
            std::vector<uint8_t> rgba;
            panel_compose(in, W, H, rgba);
            // Where each panel shows the picture's (2, 6) and (10, 6).
            int left_x = split ? 4 : 2, right_x = split ? W + 4 : W + 10;
            SCOPED_TRACE("split " + std::to_string(split) + " out1 " + std::to_string(row.out1) + " out3 " +
                         std::to_string(row.out3));
            EXPECT_EQ(at(rgba, left_x, 6), row.out1 ? 0xFFFFFFu : 0x0000FFu);
            EXPECT_EQ(at(rgba, right_x, 6), row.out3 ? 0xFFFFFFu : 0x0000FFu);
        }
}

TEST(PanelCompose, LiveFeedReplacesTheSocPictureAndMoves)
{
    panel_inputs_t in = soc_inputs();
    in.video_input = 0;
    std::vector<uint8_t> a, b;
    panel_compose(in, W, H, a);
    EXPECT_NE(at(a, 3, 2), 0xFF0000u);
    in.feed_frame = 1;
    panel_compose(in, W, H, b);
    EXPECT_NE(a, b);
}

TEST(PanelCompose, BgraChannelBlendsOverChannelZero)
{
    panel_inputs_t in = soc_inputs();
    in.head.chn[1] = {1, 1, 0, 0, W, H, 0, 255, 2, 1, 2, RK_FMT_BGRA8888};
    // Two pixels stretched over the whole panel: opaque white, then transparent.
    in.chn_px[1] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0x00};
    std::vector<uint8_t> rgba;
    panel_compose(in, W, H, rgba);
    EXPECT_EQ(at(rgba, 3, 2), 0xFFFFFFu);
    EXPECT_EQ(at(rgba, 12, 5), 0x00FF00u);
}
