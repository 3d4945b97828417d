// Settings-file key lookup: quoted keys, skipped separators, integers, booleans, texts.
#include "settings_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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

// Only a regular file is opened; a FIFO (which a plain open() would wait on for good), a
// folder and a missing path are refused at once.
TEST(SettingsReader, OpensOnlyARegularFile)
{
    char dir[] = "/tmp/settings_reader_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string base = dir, file = base + "/file", fifo = base + "/fifo", missing = base + "/missing";
    FILE *f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("{\"channel\": 3}", f);
    fclose(f);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);

    struct stat st;
    int fd = settings_open(file.c_str(), &st);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(st.st_size, 14);
    char text[32] = {};
    EXPECT_EQ(read(fd, text, sizeof text - 1), 14);
    EXPECT_STREQ(text, "{\"channel\": 3}");
    close(fd);

    const struct {
        std::string path;
        int err;
    } refused[] = {{fifo, EINVAL}, {base, EINVAL}, {missing, ENOENT}};
    for (const auto &c : refused) {
        errno = 0;
        EXPECT_EQ(settings_open(c.path.c_str(), &st), -1) << c.path;
        EXPECT_EQ(errno, c.err) << c.path;
    }
    unlink(file.c_str());
    unlink(fifo.c_str());
    rmdir(dir);
}
