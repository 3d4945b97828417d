// Settings-file key lookup: quoted keys, skipped separators, integers, booleans, texts.
#include "settings_reader.h"

#include <gtest/gtest.h>

static const char *SAMPLE = "{\n  \"channel\": 7,\n  \"auto_channel\": true,\n  \"brightness\":\t: -12,\n"
                            "  \"osd_latency\": TRUE,\n  \"power\": x3,\n  \"duration\":99999999999,\n"
                            "  \"wallpaper_filename\": \"sky.png\"\n}\n";

TEST(SettingsReader, IntegersAndBooleans)
{
    const struct {
        const char *key;
        int fallback;
        int expected;
    } ints[] = {
        {"channel", -1, 7},        // not matched inside "auto_channel"
        {"brightness", -1, -12},   // blanks, tabs and colons skipped
        {"power", -1, 0},          // not a number
        {"duration", -1, 2147483647},
        {"language", 5, 5},        // missing
        {"auto_channel", -1, 0},   // a boolean read as a number
    };
    for (const auto &c : ints)
        EXPECT_EQ(settings_get_int(SAMPLE, c.key, c.fallback), c.expected) << c.key;

    const struct {
        const char *key;
        bool fallback, expected;
    } bools[] = {
        {"auto_channel", false, true},
        {"osd_latency", true, false}, // only the lower-case word counts
        {"channel", true, false},
        {"led_enabled", true, true},  // missing
    };
    for (const auto &c : bools)
        EXPECT_EQ(settings_get_bool(SAMPLE, c.key, c.fallback), c.expected) << c.key;
}

TEST(SettingsReader, QuotedTexts)
{
    char out[8] = "keep";
    EXPECT_EQ(settings_get_string(SAMPLE, "wallpaper_name", out, sizeof out), -1);
    EXPECT_STREQ(out, "keep");
    EXPECT_EQ(settings_get_string(SAMPLE, "wallpaper_filename", out, sizeof out), 0);
    EXPECT_STREQ(out, "sky.png");
    char small[4];
    EXPECT_EQ(settings_get_string(SAMPLE, "wallpaper_filename", small, sizeof small), 0);
    EXPECT_STREQ(small, "sky");
    EXPECT_EQ(settings_get_string("\"wallpaper_filename\": sky.png", "wallpaper_filename", out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(settings_get_string("\"wallpaper_filename\": \"unterminated", "wallpaper_filename", out, sizeof out), 0);
    EXPECT_STREQ(out, "untermi");
    EXPECT_EQ(settings_find_value("\"channel\"", "channel")[0], '\0');
    EXPECT_EQ(settings_find_value(nullptr, "channel"), nullptr);
}
