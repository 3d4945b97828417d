// The status block's rules: the SD free-space text and low state, the battery's cell
// count, smoothing and low mark, and the settings flags.
#include "osd_status.h"

#include "osd_app.h"

#include <gtest/gtest.h>
#include <string>

TEST(OsdStatus, FreeSpaceTextAndLowState)
{
    const uint64_t MiB = 1048576, GiB = 1073741824;
    struct {
        uint64_t free;
        const char *text;
        int state;
    } table[] = {
        {0, "0G", OSD_SD_LOW},
        {MiB / 2, "0G", OSD_SD_LOW},
        {MiB, "1M", OSD_SD_LOW},
        {499 * MiB, "499M", OSD_SD_LOW},
        {500 * MiB - 1, "500M", OSD_SD_LOW},
        {500 * MiB, "500M", OSD_SD_NORMAL},
        {GiB - 1, "1024M", OSD_SD_NORMAL},
        {GiB, "1.0G", OSD_SD_NORMAL},
        {GiB + GiB / 2, "1.5G", OSD_SD_NORMAL},
        {60 * GiB, "60.0G", OSD_SD_NORMAL},
    };
    for (const auto &row : table) {
        char text[16];
        EXPECT_EQ(osd_sd_text(row.free, text, sizeof text), row.state) << row.free;
        EXPECT_STREQ(text, row.text) << row.free;
    }
}

TEST(OsdStatus, BatteryCellsFromTheFirstReading)
{
    struct {
        double volts;
        int cells;
    } table[] = {{0.0, 3}, {6.49, 3}, {6.5, 2}, {7.4, 2}, {9.75, 3}, {12.0, 3}, {13.7, 4},
                 {17.65, 5}, {21.6, 6}, {26.9, 6}, {27.0, 3}, {40.0, 3}};
    for (const auto &row : table)
        EXPECT_EQ(osd_battery_cells(row.volts), row.cells) << row.volts;
}

TEST(OsdStatus, BatterySmoothingAndLowMark)
{
    osd_battery_t bat = {};
    char text[16];
    int low = -1;
    testing::internal::CaptureStdout();
    osd_battery_take(&bat, 12.0, text, sizeof text, &low);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[OSD] battery detected: 3S (boot=12.00V, fallback=3S)\n");
    EXPECT_EQ(bat.cells, 3);
    EXPECT_STREQ(text, "12.0v");
    EXPECT_EQ(low, 0);
    // 0.3 x 10.0 + 0.7 x 12.0 = 11.4, then 0.3 x 8.0 + 0.7 x 11.4 = 10.38: below 3 x 3.6.
    osd_battery_take(&bat, 10.0, text, sizeof text, &low);
    EXPECT_STREQ(text, "11.4v");
    EXPECT_EQ(low, 0);
    osd_battery_take(&bat, 8.0, text, sizeof text, &low);
    EXPECT_STREQ(text, "10.4v");
    EXPECT_EQ(low, 1);
    EXPECT_EQ(bat.cells, 3); // chosen once
}

TEST(OsdStatus, SettingsFlagIsTrueWhenTheNextFifteenCharactersHoldTrue)
{
    struct {
        const char *text;
        int current;
        int want;
    } table[] = {
        {"{\"osd_latency\": true}", 0, 1},
        {"{\"osd_latency\":false}", 1, 0},
        {"{\"osd_latency\": \"true\"}", 0, 1},            // quoted: still within the span
        {"{\"osd_latency\":\n\n    true}", 0, 1},          // line breaks before the value
        {"{\"osd_latency\":          true}", 0, 1},        // "true" ends at the 15th character
        {"{\"osd_latency\":           true}", 1, 0},       // one blank more: past the span
        {"{\"osd_latency\": 1}", 1, 0},                     // a number is not "true"
        {"{\"osd_latency\": false, \"x\": true}", 0, 0},    // the next key's value is too far
        {"{\"osd_latency\":true", 0, 1},                    // the text ends inside the span
        {"{\"osd_distance\": true}", 1, 1},                 // key missing: the current value
        {"{\"osd_distance\": true}", 0, 0},
    };
    for (const auto &row : table)
        EXPECT_EQ(osd_settings_flag(row.text, "osd_latency", row.current), row.want) << row.text;
}
