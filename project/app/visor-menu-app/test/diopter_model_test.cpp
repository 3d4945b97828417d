// Diopter model: stepping at the ends of the range, the shown value, the calibration
// lookup with the full and a short table, the restored settings and the saved record,
// and the motor attribute text.
#include "diopter_model.h"
#include "diopter_motor.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

static vendor_diopter_calib_t table_of(uint32_t steps)
{
    vendor_diopter_calib_t c{};
    c.magic = VENDOR_CALIB_MAGIC;
    c.version = VENDOR_CALIB_VERSION;
    c.step_count = steps;
    for (uint32_t i = 0; i < steps; i++) {
        c.left[i] = (uint16_t)(100 + i * 10);
        c.right[i] = (uint16_t)(200 + i * 10);
    }
    return c;
}

TEST(DiopterModel, Stepping)
{
    struct {
        int start;
        bool up;
        int presses;
        int end;
    } cases[] = {
        {0, false, 20, -80}, {0, false, 16, -80}, {-80, false, 1, -80}, {-75, false, 1, -80},
        {5, true, 1, 10},    {10, true, 1, 10},   {0, true, 5, 10},     {-80, true, 18, 10},
        {7, true, 1, 7},     {-77, false, 1, -77}, // restored odd values stay within the range
    };
    for (const auto &c : cases) {
        diopter_model_reset();
        vendor_diopter_pos_t saved{VENDOR_POS_MAGIC, VENDOR_POS_VERSION, (int16_t)c.start, 0, 0, 0};
        diopter_model_restore(&saved);
        for (int i = 0; i < c.presses; i++)
            diopter_step(DIOPTER_LEFT, c.up);
        EXPECT_EQ(diopter_setting(DIOPTER_LEFT), c.end) << c.start << (c.up ? " up x" : " down x") << c.presses;
        EXPECT_EQ(diopter_setting(DIOPTER_RIGHT), 0);
    }
}

TEST(DiopterModel, ShownValue)
{
    struct {
        int setting;
        const char *text;
    } cases[] = {{-80, "800"}, {0, "000"}, {10, "-100"}, {-5, "050"}, {5, "-50"}};
    for (const auto &c : cases) {
        char buf[16];
        snprintf(buf, sizeof(buf), "%03d", diopter_display_value(c.setting));
        EXPECT_STREQ(buf, c.text) << c.setting;
    }
}

TEST(DiopterModel, CalibrationLookup)
{
    vendor_diopter_calib_t full = table_of(19), ten = table_of(10);
    struct {
        const vendor_diopter_calib_t *calib; // null: not calibrated
        int setting, eye;
        bool found;
        int position;
    } cases[] = {
        {&full, 10, DIOPTER_LEFT, true, 100},   {&full, 10, DIOPTER_RIGHT, true, 200},
        {&full, 0, DIOPTER_LEFT, true, 120},    {&full, -80, DIOPTER_RIGHT, true, 380},
        {&full, -35, DIOPTER_LEFT, true, 190},  {&ten, -35, DIOPTER_LEFT, true, 190},
        {&ten, -40, DIOPTER_LEFT, false, 0},    {&ten, -80, DIOPTER_RIGHT, false, 0},
        {&full, 12, DIOPTER_LEFT, true, 100},   {&full, 15, DIOPTER_LEFT, false, 0},
        {nullptr, 0, DIOPTER_LEFT, false, 0},
    };
    for (const auto &c : cases) {
        diopter_model_reset();
        if (c.calib)
            diopter_model_set_calib(c.calib);
        bool found = !c.found;
        EXPECT_EQ(diopter_calib_lookup(c.setting, c.eye, &found), c.position) << c.setting;
        EXPECT_EQ(found, c.found) << c.setting;
    }
}

TEST(DiopterModel, RestoreAndSavedRecord)
{
    diopter_model_reset();
    vendor_diopter_calib_t ten = table_of(10);
    diopter_model_set_calib(&ten);
    vendor_diopter_pos_t saved{VENDOR_POS_MAGIC, VENDOR_POS_VERSION, -85, -30, 0, 0};
    diopter_model_restore(&saved);
    EXPECT_EQ(diopter_setting(DIOPTER_LEFT), 0);
    EXPECT_EQ(diopter_setting(DIOPTER_RIGHT), -30);
    saved.left = 11;
    saved.right = -80;
    diopter_model_restore(&saved);
    EXPECT_EQ(diopter_setting(DIOPTER_LEFT), 0);
    EXPECT_EQ(diopter_setting(DIOPTER_RIGHT), -80);

    // The record as stored: magic "DPOS", version 1, settings, positions (0 without entry).
    diopter_step(DIOPTER_LEFT, false); // -5: idx 3
    vendor_diopter_pos_t pos = diopter_model_position(DIOPTER_LEFT, 130);
    const uint8_t want[16] = {0x53, 0x4F, 0x50, 0x44, 1, 0, 0, 0, 0xFB, 0xFF, 0xB0, 0xFF, 130, 0, 0, 0};
    EXPECT_EQ(memcmp(&pos, want, sizeof(want)), 0);

    pos = diopter_model_position(DIOPTER_RIGHT, 77); // the left eye's looked up
    EXPECT_EQ(pos.left_step, 130);
    EXPECT_EQ(pos.right_step, 77);

    diopter_model_restore(nullptr);
    EXPECT_EQ(diopter_setting(DIOPTER_LEFT), 0);
    EXPECT_EQ(diopter_setting(DIOPTER_RIGHT), 0);
}

TEST(DiopterMotor, PositionText)
{
    char path[] = "/tmp/diopter_motor_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "123456789\n", 10), 10);
    close(fd);
    testing::internal::CaptureStdout();
    motor_write_position(path, 42);
    motor_write_position("/nonexistent/dir/position", 7);
    std::string out = testing::internal::GetCapturedStdout();
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "42\n");
    unlink(path);
    EXPECT_NE(out.find(std::string("[DIOPTER] motor_write_position: write(") + path + ", \"42\") ret=3\n"),
              std::string::npos) << out;
    EXPECT_NE(out.find("[DIOPTER] ERROR: Cannot open /nonexistent/dir/position (fd=-1, errno=2)\n"), std::string::npos);
}
