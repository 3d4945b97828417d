// Battery gauge tables: state of charge from the per-cell voltage, the cell count
// from the boot voltage, the boot state, and the three-in-a-row decision with its
// overlapping bands.
#include "rgbled.h"

#include <gtest/gtest.h>

TEST(RgbledGauge, StateOfChargeFromCellVoltage)
{
    struct { float volts, percent; } cases[] = {
        {3.80f, 45}, {3.815f, 48.75f}, {4.25f, 100}, {4.20f, 100}, {3.55f, 0},
        {3.60f, 0},  {3.90f, 63.75f},  {4.00f, 77.5f}, {3.61f, 1.6667f},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(rgbled_soc_percent(c.volts), c.percent, 0.01) << c.volts;
}

TEST(RgbledGauge, CellsFromBootVoltage)
{
    struct { float volts; int cells; bool fallback; } cases[] = {
        {7.4f, 2, false},  {11.1f, 3, false}, {14.8f, 4, false}, {18.5f, 5, false}, {22.2f, 6, false},
        {5.0f, 3, true},   {30.0f, 3, true},  {27.0f, 3, true},  {6.5f, 2, false},  {26.99f, 6, false},
    };
    for (const auto &c : cases) {
        bool fallback = !c.fallback;
        EXPECT_EQ(rgbled_cells_for(c.volts, &fallback), c.cells) << c.volts;
        EXPECT_EQ(fallback, c.fallback) << c.volts;
    }
}

TEST(RgbledGauge, BootStateThresholds)
{
    struct { float soc; int state; } cases[] = {
        {73.0f, RGBLED_BATT_GREEN}, {72.9f, RGBLED_BATT_YELLOW}, {27.1f, RGBLED_BATT_YELLOW},
        {27.0f, RGBLED_BATT_RED},   {0.0f, RGBLED_BATT_RED},     {100.0f, RGBLED_BATT_GREEN},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rgbled_boot_state(c.soc), c.state) << c.soc;
    int rgb[3];
    rgbled_batt_colour(RGBLED_BATT_YELLOW, rgb);
    EXPECT_EQ(rgb[0] * 10000 + rgb[1] * 100 + rgb[2], 505000);
    rgbled_batt_colour(RGBLED_BATT_RED, rgb);
    EXPECT_EQ(rgb[0] * 10000 + rgb[1] * 100 + rgb[2], 500000);
    rgbled_batt_colour(RGBLED_BATT_GREEN, rgb);
    EXPECT_EQ(rgb[0] * 10000 + rgb[1] * 100 + rgb[2], 5000);
    EXPECT_STREQ(rgbled_batt_name(RGBLED_BATT_RED), "RED");
}

TEST(RgbledGauge, ChangesNeedThreeEqualCandidates)
{
    const int G = RGBLED_BATT_GREEN, Y = RGBLED_BATT_YELLOW, R = RGBLED_BATT_RED, N = RGBLED_BATT_NONE;
    struct {
        int start;
        std::vector<float> socs;
        std::vector<int> shown;
    } cases[] = {
        {G, {70, 70, 70}, {G, G, G}},
        {G, {60, 60, 60}, {G, G, Y}},
        {G, {60, 70, 60}, {G, G, G}},
        {G, {20, 50, 20}, {G, G, G}},
        {G, {66.9f, 66.9f, 66.9f}, {G, G, Y}},
        {G, {10, 10, 10}, {G, G, R}},
        {R, {30, 30, 30}, {R, R, R}},
        {R, {40, 40, 40}, {R, R, Y}},
        {R, {80, 80, 80}, {R, R, G}},
        {R, {33, 80, 33}, {R, R, R}},
        {Y, {73, 73, 73}, {Y, Y, G}},
        {Y, {27, 27, 27}, {Y, Y, R}},
        {Y, {50, 90, 50, 90}, {Y, Y, Y, Y}},
        {N, {80, 80, 80}, {Y, Y, G}},
        {N, {50}, {Y}},
        {N, {10, 10, 10, 10}, {Y, Y, R, R}},
    };
    for (const auto &c : cases) {
        rgbled_gauge_t g = {c.start, N, 0};
        for (size_t i = 0; i < c.socs.size(); i++)
            EXPECT_EQ(rgbled_gauge_step(&g, c.socs[i]), c.shown[i]) << "from " << c.start << " step " << i;
    }
}

TEST(RgbledGauge, Smoothing)
{
    EXPECT_FLOAT_EQ(rgbled_smooth(0, false, 7.5f), 7.5f);
    EXPECT_NEAR(rgbled_smooth(7.8f, true, 0.0f), 6.63f, 1e-5);
    EXPECT_NEAR(rgbled_smooth(8.0f, true, 6.0f), 7.7f, 1e-5);
}
