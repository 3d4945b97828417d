// The settings file's text: the template byte for byte, and reading it back (clamps,
// partial and foreign files, the in-place sed edit of auto_record).
#include "settings.h"

#include <cstring>
#include <gtest/gtest.h>

static const char DEFAULTS_FILE[] = "{\n"
                                    "  \"channel\": 0,\n"
                                    "  \"auto_channel\": false,\n"
                                    "  \"power\": 0,\n"
                                    "  \"osd_latency\": true,\n"
                                    "  \"osd_distance\": true,\n"
                                    "  \"mode_3d\": 0,\n"
                                    "  \"record_codec\": 0,\n"
                                    "  \"duration\": 3,\n"
                                    "  \"auto_record\": false,\n"
                                    "  \"brightness\": 70,\n"
                                    "  \"language\": 0,\n"
                                    "  \"led_color\": 3,\n"
                                    "  \"led_effect\": 2,\n"
                                    "  \"led_enabled\": true,\n"
                                    "  \"remote_enabled\": true,\n"
                                    "  \"wallpaper_custom\": false,\n"
                                    "  \"wallpaper_filename\": \"\"\n"
                                    "}\n";

static menu_settings_t defaults()
{
    menu_settings_t s;
    settings_defaults(&s);
    return s;
}

TEST(MenuSettingsFormat, TemplateByteForByte)
{
    menu_settings_t s = defaults();
    EXPECT_EQ(settings_format(&s), DEFAULTS_FILE);

    s = {18, true, 2, false, false, 2, 1, 4, true, 100, 10, 5, 0, false, false, true, "a b\"c.png"};
    EXPECT_EQ(settings_format(&s), "{\n  \"channel\": 18,\n  \"auto_channel\": true,\n  \"power\": 2,\n"
                                   "  \"osd_latency\": false,\n  \"osd_distance\": false,\n  \"mode_3d\": 2,\n"
                                   "  \"record_codec\": 1,\n  \"duration\": 4,\n  \"auto_record\": true,\n"
                                   "  \"brightness\": 100,\n  \"language\": 10,\n  \"led_color\": 5,\n"
                                   "  \"led_effect\": 0,\n  \"led_enabled\": false,\n  \"remote_enabled\": false,\n"
                                   "  \"wallpaper_custom\": true,\n  \"wallpaper_filename\": \"a b\"c.png\"\n}\n");
}

TEST(MenuSettingsFormat, WrittenTextReadsBackAsTheSameRecord)
{
    menu_settings_t s = {-3, true, 1, false, true, 1, 1, 0, true, 55, 7, 4, 1, false, true, true, "bg_07.jpg"};
    menu_settings_t back = defaults();
    settings_parse(settings_format(&s).c_str(), &back);
    EXPECT_EQ(settings_format(&back), settings_format(&s));
    EXPECT_EQ(back.channel, -3);
    EXPECT_STREQ(back.wallpaper_filename, "bg_07.jpg");
}

TEST(MenuSettingsFormat, ParsingClampsAndFillsMissingKeys)
{
    const std::string name130(130, 'n');
    const struct {
        std::string text;
        int brightness;
        bool auto_record;
        int record_codec, duration, channel;
        std::string name;
    } cases[] = {
        {"{\"brightness\": 5}", 10, false, 0, 3, 0, ""},
        {"{\"brightness\": 150}", 100, false, 0, 3, 0, ""},
        {"{\"brightness\": abc}", 10, false, 0, 3, 0, ""},
        {"{\"auto_record\": TRUE}", 70, false, 0, 3, 0, ""},
        // The soak test's three-key file.
        {"{\n  \"record_codec\": 1,\n  \"duration\": 0,\n  \"auto_record\": true\n}\n", 70, true, 1, 0, 0, ""},
        {"{\"auto_channel\": 9, \"channel\": 12}", 70, false, 0, 3, 12, ""},
        {"{\"wallpaper_filename\": \"" + name130 + "\"}", 70, false, 0, 3, 0, std::string(127, 'n')},
        {"{\"wallpaper_filename\": sky.png}", 70, false, 0, 3, 0, ""},
        {"{\"channel\": 4, \"wallpaper_fil", 70, false, 0, 3, 4, ""}, // cut short
    };
    for (const auto &c : cases) {
        menu_settings_t s = defaults();
        settings_parse(c.text.c_str(), &s);
        EXPECT_EQ(s.brightness, c.brightness) << c.text;
        EXPECT_EQ(s.auto_record, c.auto_record) << c.text;
        EXPECT_EQ(s.record_codec, c.record_codec) << c.text;
        EXPECT_EQ(s.duration, c.duration) << c.text;
        EXPECT_EQ(s.channel, c.channel) << c.text;
        EXPECT_EQ(s.wallpaper_filename, c.name) << c.text;
        EXPECT_TRUE(s.led_enabled) << c.text;
        EXPECT_EQ(s.led_color, 3) << c.text;
    }
}

TEST(MenuSettingsFormat, SedEditOfAutoRecordIsReadBack)
{
    menu_settings_t s = defaults();
    s.auto_record = true;
    std::string text = settings_format(&s);
    const std::string on = "\"auto_record\": true", off = "\"auto_record\": false";
    size_t at = text.find(on);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, on.size(), off);
    menu_settings_t back = defaults();
    back.auto_record = true;
    settings_parse(text.c_str(), &back);
    EXPECT_FALSE(back.auto_record);
}
