// UI scale: scale factor and font tier by panel size, and ui_px's rounding.
#include <gtest/gtest.h>

#include "ui_scale.h"

TEST(UiScale, ScaleAndTierByPanel)
{
    struct {
        int w, h;
        int long_side, short_side;
        float scale;
        int tier;
    } cases[] = {
        {1920, 1080, 1920, 1080, 1.0f, 2}, {1080, 1920, 1920, 1080, 1.0f, 2}, {1280, 720, 1280, 720, 0.6667f, 0},
        {1600, 900, 1600, 900, 0.8333f, 1}, {1281, 720, 1281, 720, 0.6667f, 1}, {1601, 1200, 1601, 1200, 0.8339f, 2},
        {2560, 1080, 2560, 1080, 1.0f, 2},  {800, 480, 800, 480, 0.4167f, 0},
    };
    for (const auto &c : cases) {
        ui_scale_t s = ui_scale_compute(c.w, c.h);
        EXPECT_EQ(s.long_side, c.long_side) << c.w << "x" << c.h;
        EXPECT_EQ(s.short_side, c.short_side) << c.w << "x" << c.h;
        EXPECT_NEAR(s.scale, c.scale, 0.0005f) << c.w << "x" << c.h;
        EXPECT_EQ(s.font_tier, c.tier) << c.w << "x" << c.h;
    }
}

TEST(UiScale, PxRoundsHalfUpThenTruncatesTowardZero)
{
    ui_scale_set(1920, 1080);
    EXPECT_EQ(ui_px(54), 54);
    EXPECT_EQ(ui_px(-10), -9); // -10 + 0.5 truncated toward zero
    EXPECT_EQ(ui_px(0), 0);
    ui_scale_set(1280, 720); // scale 2/3
    EXPECT_EQ(ui_px(54), 36);
    EXPECT_EQ(ui_px(4), 3);   // 2.67 + 0.5
    EXPECT_EQ(ui_px(-24), -15); // -16 + 0.5
    EXPECT_EQ(ui_px(1), 1);   // 0.67 + 0.5
    ui_scale_set(1920, 1080);
}
