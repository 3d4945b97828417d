// Diopter control on the board: the saved position and calibration from vendor storage,
// no motor move at start, key steps that move the stepper motors only where the
// calibration has an entry, the saved record after each step, and the screen.
#include "diopter.h"
#include "diopter_model.h"
#include "diopter_motor.h"
#include "fonts.h"
#include "menu_display.h"
#include "testkit.h"
#include "ui_scale.h"
#include "vendor_storage.h"

#include <gtest/gtest.h>
#include <string>

static void write_calib_of_8()
{
    vendor_diopter_calib_t c{};
    c.step_count = 8; // settings +1.0 D .. -2.5 D
    for (int i = 0; i < 8; i++) {
        c.left[i] = (uint16_t)(100 + 10 * i);
        c.right[i] = (uint16_t)(200 + 10 * i);
    }
    ASSERT_EQ(vendor_write_diopter_calib(&c), 0);
}

static vendor_diopter_pos_t saved()
{
    vendor_diopter_pos_t pos{};
    EXPECT_EQ(vendor_read_diopter_pos(&pos), 0);
    return pos;
}

static std::string text_of(int eye) { return lv_label_get_text(diopter_digits(eye)); }

class Diopter : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        menu_display_start(1920, 1080);
        fonts_load();
        fonts_select(ui_scale_get().font_tier);
    }
    static void TearDownTestSuite()
    {
        diopter_motor_stop();
        menu_display_stop();
    }
};

TEST_F(Diopter, StartsFromTheSavedPositionWithoutMoving)
{
    EXPECT_EQ(motor_request(DIOPTER_LEFT, true), 0); // no screen yet
    write_calib_of_8();
    vendor_diopter_pos_t pos{VENDOR_POS_MAGIC, VENDOR_POS_VERSION, -85, -20, 0, 0};
    ASSERT_EQ(vendor_write_diopter_pos(&pos), 0);
    ASSERT_EQ(tk_write_file(DIOPTER_MOTOR_LEFT, "999\n"), 0);
    ASSERT_EQ(tk_write_file(DIOPTER_MOTOR_RIGHT, "999\n"), 0);

    testing::internal::CaptureStdout();
    diopter_init(lv_scr_act());
    diopter_init(lv_scr_act());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[DIOPTER] calibration loaded: 8 steps\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[DIOPTER] restored position: L=0 R=-20 (0.1D)\n"), std::string::npos);
    EXPECT_EQ(out.find("=== init"), out.rfind("=== init")); // built once
    EXPECT_TRUE(diopter_motor_running());
    EXPECT_EQ(text_of(DIOPTER_LEFT), "000");
    EXPECT_EQ(text_of(DIOPTER_RIGHT), "200");
    EXPECT_EQ(tk_read_file(DIOPTER_MOTOR_LEFT), "999\n");
    EXPECT_EQ(tk_read_file(DIOPTER_MOTOR_RIGHT), "999\n");

    // The hidden screen: the picture at the top left, the numbers 520 left and right of the centre.
    lv_obj_t *s = diopter_screen();
    EXPECT_TRUE(lv_obj_has_flag(s, LV_OBJ_FLAG_HIDDEN));
    EXPECT_FALSE(diopter_shown());
    lv_obj_update_layout(s);
    lv_obj_t *bg = lv_obj_get_child(s, 0);
    EXPECT_STREQ((const char *)lv_img_get_src(bg), DIOPTER_BG);
    EXPECT_EQ(lv_obj_get_width(bg), 1920);
    EXPECT_EQ(lv_obj_get_x(bg), 0);
    for (int eye = 0; eye < 2; eye++) {
        lv_obj_t *d = diopter_digits(eye);
        int centre = lv_obj_get_x(d) + lv_obj_get_width(d) / 2;
        EXPECT_NEAR(centre, eye ? 960 + 520 : 960 - 520, 1) << eye;
        EXPECT_EQ(lv_obj_get_style_text_color(d, 0).full, lv_color_hex(DIOPTER_DIGIT_COLOR).full);
        EXPECT_EQ(lv_obj_get_style_text_font(d, 0), fonts_slots().font_huge);
        EXPECT_EQ(lv_obj_get_style_text_letter_space(d, 0), 4);
    }
}

TEST_F(Diopter, StepsMoveTheMotorsWhereCalibrated)
{
    ASSERT_NE(diopter_screen(), nullptr);
    // Right eye -2.0 -> -2.5 D: entry 7.
    testing::internal::CaptureStdout();
    EXPECT_EQ(motor_request(DIOPTER_RIGHT, false), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[DIOPTER] OSD shown\n"), std::string::npos);
    EXPECT_NE(out.find("[DIOPTER] Right eye: - -> 250 degrees\n"), std::string::npos);
    EXPECT_NE(out.find("[DIOPTER] motor_request: eye=RIGHT steps=270\n"), std::string::npos) << out;
    EXPECT_TRUE(diopter_shown());
    EXPECT_TRUE(tk_wait_equal(DIOPTER_MOTOR_RIGHT, "270\n"));
    EXPECT_EQ(text_of(DIOPTER_RIGHT), "250");
    vendor_diopter_pos_t pos = saved();
    EXPECT_EQ(pos.left, 0);
    EXPECT_EQ(pos.right, -25);
    EXPECT_EQ(pos.left_step, 120);
    EXPECT_EQ(pos.right_step, 270);

    // -3.0 D has no entry: the number and the record change, the motor stays.
    testing::internal::CaptureStdout();
    motor_request(DIOPTER_RIGHT, false);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[DIOPTER] no calibration data, not moving motor\n"), std::string::npos);
    EXPECT_EQ(text_of(DIOPTER_RIGHT), "300");
    EXPECT_EQ(saved().right, -30);
    EXPECT_EQ(saved().right_step, 0);

    // Left eye up to +1.0 D and once more: it stays there; the motor gets entry 0.
    for (int i = 0; i < 3; i++)
        motor_request(DIOPTER_LEFT, true);
    EXPECT_EQ(text_of(DIOPTER_LEFT), "-100");
    EXPECT_TRUE(tk_wait_equal(DIOPTER_MOTOR_LEFT, "100\n"));
    EXPECT_EQ(tk_read_file(DIOPTER_MOTOR_RIGHT), "270\n");
    pos = saved();
    EXPECT_EQ(pos.left, 10);
    EXPECT_EQ(pos.left_step, 100);
    EXPECT_EQ(pos.right, -30);

    diopter_hide();
    EXPECT_FALSE(diopter_shown());
    EXPECT_TRUE(lv_obj_has_flag(diopter_screen(), LV_OBJ_FLAG_HIDDEN));
}

TEST_F(Diopter, FailuresKeepTheStep)
{
    // A failing vendor-storage write is only logged: the step and the motor go ahead.
    ASSERT_EQ(tk_write_file("/board/.frame/vendor_storage.fail", "write"), 0);
    motor_request(DIOPTER_LEFT, false);
    unlink("/board/.frame/vendor_storage.fail");
    EXPECT_EQ(text_of(DIOPTER_LEFT), "-50");
    EXPECT_EQ(saved().left, 10);
    EXPECT_TRUE(tk_wait_equal(DIOPTER_MOTOR_LEFT, "110\n"));

    // A motor attribute that cannot be opened is not created; the setting is saved.
    ASSERT_EQ(unlink(DIOPTER_MOTOR_LEFT), 0);
    motor_request(DIOPTER_LEFT, false);
    EXPECT_EQ(text_of(DIOPTER_LEFT), "000");
    EXPECT_EQ(saved().left, 0);
    EXPECT_EQ(saved().left_step, 120);
    EXPECT_TRUE(tk_wait_equal(DIOPTER_MOTOR_RIGHT, "270\n"));
    EXPECT_FALSE(tk_wait_path(DIOPTER_MOTOR_LEFT, true, 500));
}
