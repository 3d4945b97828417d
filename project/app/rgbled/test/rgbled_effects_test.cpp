// Strip frames: the set_strip line byte for byte, the set_led plan of the publish
// thread, the boot animation, and each effect's fill as a function of time.
#include "rgbled.h"

#include <gtest/gtest.h>

static rgbled_state_t state_of(int effect, int r, int g, int b, uint8_t speed = 0, uint8_t brightness = 0)
{
    rgbled_state_t s{};
    s.effect = effect;
    s.fill[0] = r, s.fill[1] = g, s.fill[2] = b;
    s.speed = speed;
    s.brightness = brightness;
    return s;
}

#define RGB(x) ((x).r * 1000000 + (x).g * 1000 + (x).b)

TEST(RgbledStrip, SetStripLineBytes)
{
    rgbled_frame_t f = {};
    f[0] = {255, 128, 7};
    f[21] = {1, 2, 3};
    std::string line;
    ASSERT_EQ(rgbled_strip_line(f, line), 0);
    EXPECT_EQ(line, "255 128 7"
                    " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0" // LEDs 1-5
                    " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0" // LEDs 6-10
                    " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0" // LEDs 11-15
                    " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0" // LEDs 16-20
                    " 1 2 3\n");
    for (auto &led : f)
        led = {255, 255, 255};
    ASSERT_EQ(rgbled_strip_line(f, line), 0);
    EXPECT_EQ(line.size(), 264u);
    EXPECT_EQ(rgbled_led_line(4, 50, 0, 25), "4 50 0 25\n");
    EXPECT_EQ(rgbled_all_line(0, 0, 0), "0 0 0\n");
}

TEST(RgbledStrip, PublishPlanByEffectAndBattery)
{
    struct { int effect, valid; size_t leds; int first; } cases[] = {
        {RGBLED_EFFECT_STATIC, 1, 22, 0}, {RGBLED_EFFECT_STATIC, 0, 14, 4},
        {RGBLED_EFFECT_WAVE, 1, 8, 0},    {RGBLED_EFFECT_COMET, 0, 0, -1},
    };
    for (const auto &c : cases) {
        rgbled_state_t s = state_of(c.effect, 25, 0, 50);
        s.battery[0] = 50, s.battery[1] = 50;
        s.battery_valid = c.valid;
        auto plan = rgbled_publish_plan(s);
        ASSERT_EQ(plan.size(), c.leds) << c.effect << " " << c.valid;
        if (plan.empty())
            continue;
        EXPECT_EQ(plan[0].first, c.first);
        for (size_t i = 1; i < plan.size(); i++)
            EXPECT_LT(plan[i - 1].first, plan[i].first);
        for (const auto &led : plan)
            EXPECT_EQ(RGB(led.second), rgbled_is_battery_led(led.first) ? 50050000 : 25000050) << led.first;
    }
    EXPECT_TRUE(rgbled_is_battery_led(3) && rgbled_is_battery_led(18) && !rgbled_is_battery_led(4) &&
                !rgbled_is_battery_led(17));
}

TEST(RgbledStrip, BootAnimationFrames)
{
    const int fill[3] = {0, 0, 50}, battery[3] = {0, 50, 0};
    auto frames = rgbled_boot_frames(fill, battery);
    ASSERT_EQ(frames.size(), 102u);
    for (const auto &led : frames[0])
        EXPECT_EQ(RGB(led), 0);
    struct { size_t frame; int led; int rgb; } cases[] = {
        {1, 4, 5},      {1, 0, 0},      {50, 10, 255},        {50, 21, 0},
        {51, 4, 253},   {51, 0, 127000}, {100, 17, 127},      {100, 18, 127000},
        {101, 4, 50},   {101, 0, 50000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RGB(frames[c.frame][c.led]), c.rgb) << "frame " << c.frame << " led " << c.led;
}

TEST(RgbledEffects, PeriodsBySpeed)
{
    struct { int effect; uint8_t speed; int position; int period; } cases[] = {
        {RGBLED_EFFECT_BREATHING, 0, 0, 2125}, {RGBLED_EFFECT_CHASE, 0, 0, 1600}, {RGBLED_EFFECT_COMET, 0, 0, 1700},
        {RGBLED_EFFECT_RAINBOW, 0, 0, 4400},   {RGBLED_EFFECT_BREATHING, 255, 0, 250}, {RGBLED_EFFECT_CHASE, 255, 0, 200},
        {RGBLED_EFFECT_COMET, 255, 0, 400},    {RGBLED_EFFECT_RAINBOW, 255, 0, 800}, {RGBLED_EFFECT_BREATHING, 1, 0, 4000},
        {RGBLED_EFFECT_CHASE, 1, 0, 3000},     {RGBLED_EFFECT_COMET, 1, 0, 3000},  {RGBLED_EFFECT_WAVE, 1, 0, 8000},
        {RGBLED_EFFECT_TWINKLE, 0, 0, 1450},   {RGBLED_EFFECT_TWINKLE, 0, 13, 2031}, {RGBLED_EFFECT_TWINKLE, 255, 1, 537},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rgbled_effect_period(c.effect, c.speed, c.position), c.period) << c.effect << " " << (int)c.speed;
}

TEST(RgbledEffects, HsvToRgb)
{
    struct { double hue, value; int rgb; } cases[] = {
        {0, 1, 255000000}, {120, 1, 255000}, {240, 1, 255}, {60, 1, 255255000}, {-120, 1, 255},
        {390, 1, 255128000}, {300, 2, 255000255}, {0, -1, 0}, {180, 50 / 255.0, 50050},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RGB(hsv_to_rgb(c.hue, c.value)), c.rgb) << c.hue << " " << c.value;
}

TEST(RgbledEffects, FillFramesAtGivenTimes)
{
    struct {
        rgbled_state_t st;
        long long t;
        int position;
        int rgb;
    } cases[] = {
        {state_of(RGBLED_EFFECT_BREATHING, 200, 100, 0), 0, 5, 10005000},       // 5 % at the start of a breath
        {state_of(RGBLED_EFFECT_CHASE, 30, 40, 50), 0, 0, 30040050},
        {state_of(RGBLED_EFFECT_CHASE, 30, 40, 50), 0, 1, 0},
        {state_of(RGBLED_EFFECT_CHASE, 30, 40, 50), 800, 7, 30040050},
        {state_of(RGBLED_EFFECT_CHASE, 30, 40, 50), 1599, 13, 30040050},
        {state_of(RGBLED_EFFECT_CHASE, 30, 40, 50, 0, 25), 1600, 0, 15020025}, // half brightness
        {state_of(RGBLED_EFFECT_COMET, 30, 40, 50), 0, 0, 30040050},
        {state_of(RGBLED_EFFECT_COMET, 30, 40, 50), 0, 13, 23031038},
        {state_of(RGBLED_EFFECT_COMET, 30, 40, 50), 0, 10, 3004005},
        {state_of(RGBLED_EFFECT_COMET, 30, 40, 50), 0, 9, 0},
        {state_of(RGBLED_EFFECT_COMET, 30, 40, 50), 1700 * 3, 1, 0},
        {state_of(RGBLED_EFFECT_RAINBOW, 1, 2, 3), 0, 6, 50000000},
        {state_of(RGBLED_EFFECT_RAINBOW, 1, 2, 3), 1100, 6, 25050000},             // a quarter period: hue 90
        {state_of(RGBLED_EFFECT_WAVE, 1, 2, 3), 0, 7, 50050},
        {state_of(RGBLED_EFFECT_TWINKLE, 100, 100, 100), 0, 0, 0},
        {state_of(RGBLED_EFFECT_TWINKLE, 100, 100, 100), 9, 2, 100100100}, // sine peak of position 2
        {state_of(9, 300, 7, -4), 0, 3, 255007000},
    };
    for (const auto &c : cases) {
        rgbled_rgb_t out[RGBLED_FILL_LEDS];
        rgbled_effect_fill(c.st, c.t, out);
        EXPECT_EQ(RGB(out[c.position]), c.rgb) << "effect " << c.st.effect << " t " << c.t << " pos " << c.position;
    }
    // Rainbow at the default brightness never goes above 50 in any channel.
    rgbled_state_t rainbow = state_of(RGBLED_EFFECT_RAINBOW, 0, 0, 0);
    for (long long t = 0; t < 4400; t += 7) {
        rgbled_rgb_t out[RGBLED_FILL_LEDS];
        rgbled_effect_fill(rainbow, t, out);
        EXPECT_LE(std::max(out[0].r, std::max(out[0].g, out[0].b)), 50) << t;
    }
}
