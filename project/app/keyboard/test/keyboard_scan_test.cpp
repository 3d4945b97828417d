// Key scanner rules as sequences of readings through the step function, with
// a clock advanced by 20 ms per pass (wall clock injected separately).
#include "keyboard_scan.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

struct pass_t {
    int ch0;
    int ch1;
};

// n passes of the same readings.
static std::vector<pass_t> hold(int ch0, int ch1, int n) { return std::vector<pass_t>(n, pass_t{ch0, ch1}); }

static std::vector<pass_t> seq(std::initializer_list<std::vector<pass_t>> parts)
{
    std::vector<pass_t> all;
    for (const auto &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

static const char *state_word(int s) { return s == 0 ? "RELEASED" : s == 1 ? "PRESSED" : "HELD"; }

// Runs the passes, 20 ms apart; each event as "pass:KEY STATE TYPE duration adc".
static std::vector<std::string> run(const keyboard_variant_t *v, int long_min, const std::vector<pass_t> &passes,
                                    int wall_jump_at = -1, int wall_jump_s = 0)
{
    keyboard_scan_t s = {};
    std::vector<std::string> out;
    keyboard_pass_time_t t = {1000000000LL, 1700000000, 0};
    for (size_t i = 0; i < passes.size(); i++) {
        if ((int)i == wall_jump_at)
            t.wall_sec += wall_jump_s;
        int readings[KB_MAX_CHANNELS] = {passes[i].ch0, passes[i].ch1};
        keyboard_scan_result_t r;
        if (keyboard_scan_step(&s, v, long_min, readings, t, &r)) {
            const keyboard_event_t &e = r.event;
            out.push_back(std::to_string(i) + ":" + e.key_name + " " + state_word(e.state) + " " +
                          (e.press_type ? "LONG" : "SHORT") + " " + std::to_string(e.duration) + " " +
                          std::to_string(e.adc));
        }
        t.mono_us += 20000;
        t.wall_usec += 20000;
        if (t.wall_usec >= 1000000) {
            t.wall_usec -= 1000000;
            t.wall_sec++;
        }
    }
    return out;
}

TEST(KeyboardScan, DualChannelRules)
{
    const struct {
        const char *what;
        int long_min;
        std::vector<pass_t> passes;
        std::vector<std::string> events;
    } cases[] = {
        {"no-key readings do not break the count", 501, seq({hold(2000, 0, 2), hold(0, 0, 1), hold(2000, 0, 1)}),
         {"3:LEFT_UP PRESSED SHORT 0 2000"}},
        {"another key restarts the count", 501,
         seq({hold(2000, 0, 1), hold(2480, 0, 1), hold(2000, 0, 3)}), {"4:LEFT_UP PRESSED SHORT 0 2000"}},
        {"two readings make no press", 501, seq({hold(2040, 0, 2), hold(0, 0, 5)}), {}},
        {"channel 0 wins over channel 1", 501, hold(2040, 90, 3), {"2:LEFT_UP PRESSED SHORT 0 2040"}},
        {"channel 1 key alone", 501, seq({hold(0, 5700, 3), hold(0, 0, 3)}),
         {"2:3D_SELECT PRESSED SHORT 0 5700", "5:3D_SELECT RELEASED SHORT 60 5700"}},
        {"two misses then the key again do not release", 501,
         seq({hold(2040, 0, 3), hold(0, 0, 2), hold(2040, 0, 1), hold(0, 0, 2)}),
         {"2:LEFT_UP PRESSED SHORT 0 2040"}},
        {"the third miss in a row releases, with the reading at the press", 501,
         seq({hold(2040, 0, 3), hold(2060, 0, 2), hold(0, 0, 3)}),
         {"2:LEFT_UP PRESSED SHORT 0 2040", "7:LEFT_UP RELEASED SHORT 100 2040"}},
        {"a 600 ms hold gives HELD once and a LONG release", 501, seq({hold(5800, 0, 30), hold(0, 0, 3)}),
         {"2:OK PRESSED SHORT 0 5800", "28:OK HELD LONG 520 5800", "32:OK RELEASED LONG 600 5800"}},
        // A minimum on the 20 ms grid: "at least" and "more than" differ here.
        {"a hold reaching the minimum exactly gives HELD", 520, seq({hold(5800, 0, 29), hold(0, 0, 3)}),
         {"2:OK PRESSED SHORT 0 5800", "28:OK HELD LONG 520 5800", "31:OK RELEASED LONG 580 5800"}},
        {"a release at the minimum exactly is LONG", 520, seq({hold(5800, 0, 26), hold(0, 0, 3)}),
         {"2:OK PRESSED SHORT 0 5800", "28:OK RELEASED LONG 520 5800"}},
        {"a 300 ms press is SHORT without HELD", 501, seq({hold(5800, 0, 15), hold(0, 0, 3)}),
         {"2:OK PRESSED SHORT 0 5800", "17:OK RELEASED SHORT 300 5800"}},
        {"with a 2000 ms minimum a 1 s press is SHORT", 2000, seq({hold(5800, 0, 50), hold(0, 0, 3)}),
         {"2:OK PRESSED SHORT 0 5800", "52:OK RELEASED SHORT 1000 5800"}},
        {"another key releases; the next press needs three fresh readings", 501,
         seq({hold(2040, 0, 3), hold(5800, 0, 6)}),
         {"2:LEFT_UP PRESSED SHORT 0 2040", "5:LEFT_UP RELEASED SHORT 60 2040", "8:OK PRESSED SHORT 0 5800"}},
        {"failed reads count as no key", 501, seq({hold(80, -1, 3), hold(-1, -1, 3)}),
         {"2:RIGHT_UP PRESSED SHORT 0 80", "5:RIGHT_UP RELEASED SHORT 60 80"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(run(&KB_VARIANT_DUAL, c.long_min, c.passes), c.events) << c.what;
}

TEST(KeyboardScan, LiteChannelRules)
{
    const struct {
        const char *what;
        std::vector<pass_t> passes;
        std::vector<std::string> events;
    } cases[] = {
        {"the first no-key reading releases", seq({hold(190, -1, 3), hold(190, -1, 2), hold(0, -1, 1)}),
         {"2:OK PRESSED SHORT 0 190", "5:OK RELEASED SHORT 60 190"}},
        {"another key keeps the press alive and leads to HELD",
         seq({hold(190, -1, 3), hold(520, -1, 27), hold(0, -1, 1)}),
         {"2:OK PRESSED SHORT 0 190", "28:OK HELD LONG 520 190", "30:OK RELEASED LONG 560 190"}},
        {"a failed read changes nothing", seq({hold(10, -1, 2), hold(-1, -1, 5), hold(10, -1, 1), hold(-1, -1, 2)}),
         {"7:LEFT_DOWN PRESSED SHORT 0 10"}},
        {"dual-board levels are no keys here", hold(2040, -1, 5), {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(run(&KB_VARIANT_LITE, 501, c.passes), c.events) << c.what;
}

TEST(KeyboardScan, WallClockStepDoesNotChangeDurations)
{
    const std::vector<pass_t> press = seq({hold(5800, 0, 15), hold(0, 0, 3)});
    const std::vector<std::string> expected = {"2:OK PRESSED SHORT 0 5800", "17:OK RELEASED SHORT 300 5800"};
    EXPECT_EQ(run(&KB_VARIANT_DUAL, 501, press, 8, -3600), expected);
    EXPECT_EQ(run(&KB_VARIANT_DUAL, 501, press, 8, 86400), expected);
}

TEST(KeyboardScan, EventTimeIsTheWallClockOfThePass)
{
    keyboard_scan_t s = {};
    keyboard_scan_result_t r;
    int readings[KB_MAX_CHANNELS] = {90, 90};
    for (int i = 0; i < 2; i++)
        ASSERT_EQ(keyboard_scan_step(&s, &KB_VARIANT_DUAL, 501, readings, {i * 20000LL, 5, 0}, &r), 0);
    ASSERT_EQ(keyboard_scan_step(&s, &KB_VARIANT_DUAL, 501, readings, {40000, 1234, 5678}, &r), 1);
    EXPECT_EQ(r.event.key_id, KEY_RIGHT_UP);
    EXPECT_EQ(r.event.event_time_sec, 1234);
    EXPECT_EQ(r.event.event_time_usec, 5678);
}

TEST(KeyboardKeys, BandsAreInclusiveWithGaps)
{
    const struct {
        int ch0, ch1, key, channel;
    } cases[] = {
        {60, 0, KEY_RIGHT_UP, 0},     {100, 0, KEY_RIGHT_UP, 0},   {59, 0, KEY_NONE, 0},
        {101, 0, KEY_NONE, 0},        {2000, 0, KEY_LEFT_UP, 0},   {2080, 0, KEY_LEFT_UP, 0},
        {2480, 0, KEY_LEFT_DOWN, 0},  {1450, 0, KEY_BACK, 0},      {850, 0, KEY_RIGHT_DOWN, 0},
        {5840, 0, KEY_OK, 0},         {0, 70, KEY_REC, 1},         {0, 110, KEY_REC, 1},
        {0, 5700, KEY_3D_SELECT, 1},  {0, 5701, KEY_NONE, 0},      {0, 0, KEY_NONE, 0},
        {90, 0, KEY_RIGHT_UP, 0},     {-1, 90, KEY_REC, 1},        {5800, 5660, KEY_OK, 0},
        {90, 5800, KEY_RIGHT_UP, 0},  {3000, 90, KEY_REC, 1},
    };
    for (const auto &c : cases) {
        int readings[KB_MAX_CHANNELS] = {c.ch0, c.ch1};
        int channel = -1;
        EXPECT_EQ(keyboard_classify(&KB_VARIANT_DUAL, readings, &channel), c.key) << c.ch0 << "/" << c.ch1;
        EXPECT_EQ(channel, c.channel) << c.ch0 << "/" << c.ch1;
    }
}
