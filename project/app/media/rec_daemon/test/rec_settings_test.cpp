// The recorder's reading of the settings file: record_codec, duration and
// auto_record with their fall-backs, and the soak run state's "testing" line.
#include "rec_daemon.h"

#include <gtest/gtest.h>

TEST(RecSettings, ParseTable)
{
    struct {
        const char *text;
        int codec, duration_idx, duration;
        bool auto_record;
    } cases[] = {
        {"{\n  \"record_codec\": 1,\n  \"duration\": 0,\n  \"auto_record\": true\n}", 1, 0, 600, true},
        {"{\"record_codec\":0,\"duration\":4,\"auto_record\":false}", 0, 4, 3600, false},
        {"", 0, 3, 1800, false},                                        // nothing: defaults
        {"{\"record_codec\": 2, \"duration\": 5}", 0, 3, 1800, false},  // out of range
        {"{\"record_codec\": -1, \"duration\": -1}", 0, 3, 1800, false},
        {"{\"duration\": 1, \"auto_record\": 1}", 0, 1, 900, true},     // a number counts when non-zero
        {"{\"duration\": 2, \"auto_record\": 0}", 0, 2, 1200, false},
        {"{\"auto_record\": \t::  true}", 0, 3, 1800, true},           // blanks, tabs and colons skipped
        {"{\"auto_record\": yes}", 0, 3, 1800, false},                  // not a number: 0
        {"{\"duration\": 1, \"auto_record\":", 0, 1, 900, false},       // the text ends after the key
        {"{\"record_codec\":", 0, 3, 1800, false},
        {"{\"duration\": \"2\"}", 0, 0, 600, false},                    // a quoted value reads as 0
        {"{\"record_codec\": 1, \"duration\": 999999999999}", 1, 3, 1800, false},
        {"{\"auto_recording\": true, \"my_duration\": 0}", 0, 3, 1800, false}, // only the quoted key counts
    };
    for (const auto &c : cases) {
        rec_settings_t s;
        rec_settings_parse(c.text, &s);
        EXPECT_EQ(s.codec_idx, c.codec) << c.text;
        EXPECT_EQ(s.encoder_codec, c.codec) << c.text;
        EXPECT_EQ(s.duration_idx, c.duration_idx) << c.text;
        EXPECT_EQ(s.duration, c.duration) << c.text;
        EXPECT_EQ(s.auto_record, c.auto_record) << c.text;
    }
}

TEST(RecSettings, FindIntFallsBackOnlyWhenNothingFollows)
{
    EXPECT_EQ(json_find_int("\"k\": 7", "k", 3), 7);
    EXPECT_EQ(json_find_int("\"k\": x", "k", 3), 0);
    EXPECT_EQ(json_find_int("\"k\": ", "k", 3), 3);
    EXPECT_EQ(json_find_int("\"j\": 7", "k", 3), 3);
}

TEST(RecAging, TestingLine)
{
    struct {
        const char *text;
        int testing;
    } cases[] = {
        {"testing", 1}, {"testing\n", 1}, {"testing\r\nidle\n", 1}, {"idle\n", 0}, {"done\n", 0},
        {"testing2\n", 0}, {" testing\n", 0}, {"", 0}, {"Testing\n", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rec_aging_text_is_testing(c.text), c.testing) << c.text;
}
