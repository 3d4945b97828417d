// The bar's pixels against positions worked out by hand on a 1920 x 1080 frame:
// the times and their glyphs, the track and its fill, both eyes in 3D, icons and
// their alpha, and the two bands that are cleared while the rest is kept.
#include "osd_draw.h"

#include <gtest/gtest.h>

class OsdDraw : public ::testing::Test {
  protected:
    std::vector<uint32_t> px = std::vector<uint32_t>(1920 * 1080, 0);
    osd_canvas_t c = {px.data(), 1920, 1080};
    osd_icon_t icons[3];
    uint32_t at(int x, int y) const { return px[(size_t)y * 1920 + x]; }
};

TEST(OsdTime, FormatsMinutesOrHours)
{
    struct {
        long long ms;
        const char *text;
    } cases[] = {{0, "0:00"}, {-5, "0:00"}, {999, "0:00"}, {61000, "1:01"}, {3599999, "59:59"},
                 {3600000, "1:00:00"}, {36061000, "10:01:01"}};
    for (const auto &c : cases)
        EXPECT_EQ(osd_format_time(c.ms), c.text) << c.ms;
}

TEST(OsdBlend, ChannelsAndAlphaByIntegerDivision)
{
    EXPECT_EQ(osd_blend(0x80FF0000u, 0xFF0000FFu), 0xFF80007Fu); // 255*128/255, 255*127/255, 128 + 127
    EXPECT_EQ(osd_blend(0x80FF0000u, 0x00000000u), 0x80800000u);
    EXPECT_EQ(osd_blend(0x00123456u, 0xFFABCDEFu), 0xFFABCDEFu);
    EXPECT_EQ(osd_blend(0xFF123456u, 0xFFABCDEFu), 0xFF123456u);
}

TEST_F(OsdDraw, TimesTrackAndFillInOneEye)
{
    osd_draw_frame(&c, 65000, 600000, OSD_MODE_BAR, 0, icons);
    // "1:05" from x 40, row 1020: the '1' has column 2 in its first row, columns 1 and 2 in its second.
    EXPECT_EQ(at(40 + 6, 1020), OSD_COLOR_TEXT);
    EXPECT_EQ(at(40 + 8, 1022), OSD_COLOR_TEXT);
    EXPECT_EQ(at(40 + 5, 1020), 0u);
    EXPECT_EQ(at(40 + 3, 1023), OSD_COLOR_TEXT);
    EXPECT_EQ(at(40 + 3, 1022), 0u);
    // "10:00" ends at the right margin: from 1920 - 40 - 85 = 1795; its '1' likewise.
    EXPECT_EQ(at(1795 + 6, 1020), OSD_COLOR_TEXT);
    EXPECT_EQ(at(1795 + 5, 1020), 0u);
    // Track from 40 + 68 + 20 = 128 to 1795 - 20 = 1775, rows 1027..1032; fill 1647 * 65 / 600 = 178.
    EXPECT_EQ(at(127, 1027), 0u);
    EXPECT_EQ(at(128, 1027), OSD_COLOR_FILL);
    EXPECT_EQ(at(128 + 177, 1032), OSD_COLOR_FILL);
    EXPECT_EQ(at(128 + 178, 1032), OSD_COLOR_TRACK);
    EXPECT_EQ(at(1774, 1030), OSD_COLOR_TRACK);
    EXPECT_EQ(at(1775, 1030), 0u);
    EXPECT_EQ(at(500, 1026), 0u);
    EXPECT_EQ(at(500, 1033), 0u);
}

TEST_F(OsdDraw, ZeroDurationDrawsTheTrackOnly)
{
    osd_draw_frame(&c, 5000, 0, OSD_MODE_BAR, 0, icons);
    // "0:05" and "0:00": track from 128 to 1920 - 40 - 68 - 20 = 1792.
    EXPECT_EQ(at(128, 1027), OSD_COLOR_TRACK);
    EXPECT_EQ(at(1791, 1032), OSD_COLOR_TRACK);
    EXPECT_EQ(at(1792, 1032), 0u);
}

TEST_F(OsdDraw, ThreeDDrawsEachHalfWithNarrowMargins)
{
    icons[0].width = 2;
    icons[0].height = 1;
    icons[0].px = {0x80FF0000u, 0x00123456u};
    osd_draw_frame(&c, 65000, 600000, OSD_MODE_PLAY, 1, icons);
    for (int X : {0, 960}) {
        // Position text at X + 20, duration from X + 960 - 20 - 85 = X + 855, track
        // X + 108 .. X + 835 with 727 * 65 / 600 = 78 columns filled.
        EXPECT_EQ(at(X + 20 + 6, 1020), OSD_COLOR_TEXT) << X;
        EXPECT_EQ(at(X + 855 + 6, 1020), OSD_COLOR_TEXT) << X;
        EXPECT_EQ(at(X + 107, 1027), 0u) << X;
        EXPECT_EQ(at(X + 108 + 77, 1027), OSD_COLOR_FILL) << X;
        EXPECT_EQ(at(X + 108 + 78, 1027), OSD_COLOR_TRACK) << X;
        EXPECT_EQ(at(X + 834, 1027), OSD_COLOR_TRACK) << X;
        EXPECT_EQ(at(X + 835, 1027), 0u) << X;
        // The icon centred in the eye: from X + 480 - 1, row 540; blended over the cleared band.
        EXPECT_EQ(at(X + 479, 540), 0x80800000u) << X;
        EXPECT_EQ(at(X + 480, 540), 0u) << X;
    }
}

TEST_F(OsdDraw, OnlyTheTwoBandsAreCleared)
{
    std::fill(px.begin(), px.end(), 0xFF00FF00u);
    osd_draw_frame(&c, 0, 1000, OSD_MODE_FORWARD, 0, icons); // forward icon not loaded: not drawn
    EXPECT_EQ(at(5, 379), 0xFF00FF00u);
    EXPECT_EQ(at(5, 380), 0u);
    EXPECT_EQ(at(960, 540), 0u);
    EXPECT_EQ(at(5, 699), 0u);
    EXPECT_EQ(at(5, 700), 0xFF00FF00u);
    EXPECT_EQ(at(5, 1011), 0xFF00FF00u);
    EXPECT_EQ(at(5, 1012), 0u);
    EXPECT_EQ(at(5, 1079), 0u);
}

TEST_F(OsdDraw, SmallFrameIsClipped)
{
    std::vector<uint32_t> small(64 * 40, 0);
    osd_canvas_t s = {small.data(), 64, 40};
    icons[2].width = icons[2].height = 100;
    icons[2].px.assign(100 * 100, 0xFFFF0000u);
    osd_draw_frame(&s, 3600000, 7200000, OSD_MODE_BACK, 1, icons);
    // The icon, larger than the frame, and both eyes are clipped to it (the sanitizer build sees any stray write).
    EXPECT_EQ(small[0], 0xFFFF0000u);
}
