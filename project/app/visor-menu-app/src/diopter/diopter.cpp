// Diopter screen and its key steps: the background and the two numbers, the restore at
// the first use, and motor_request, which posts motor positions to the worker and saves
// the position in vendor storage. UI thread only.
#include "diopter.h"

#include "diopter_model.h"
#include "diopter_motor.h"
#include "fonts.h"
#include "ui_scale.h"
#include "vendor_storage.h"

#include <cstdio>

static struct {
    lv_obj_t *screen;
    lv_obj_t *digits[2];
    bool shown;
} diopter;

// A number label of the screen, moved dx from the centre.
static lv_obj_t *digit_label(lv_obj_t *parent, int dx)
{
    const font_slots_t &fonts = fonts_slots();
    lv_obj_t *label = lv_label_create(parent);
    lv_label_set_text(label, "000");
    lv_obj_set_style_text_color(label, lv_color_hex(DIOPTER_DIGIT_COLOR), 0);
    lv_obj_set_style_text_font(label, fonts.font_huge ? fonts.font_huge : fonts.font_title, 0);
    lv_obj_set_style_text_letter_space(label, ui_px(DIOPTER_DIGIT_SPACING), 0);
    lv_obj_align(label, LV_ALIGN_CENTER, dx, 0);
    return label;
}

static void build_screen(lv_obj_t *parent)
{
    lv_obj_t *s = lv_obj_create(parent);
    lv_obj_remove_style_all(s);
    lv_obj_set_size(s, lv_pct(100), lv_pct(100));
    lv_obj_center(s);
    lv_obj_set_style_bg_color(s, lv_color_hex(DIOPTER_BG_COLOR), 0);
    lv_obj_set_style_bg_opa(s, LV_OPA_COVER, 0);
    lv_obj_clear_flag(s, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_clear_flag(s, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_add_flag(s, LV_OBJ_FLAG_HIDDEN);
    lv_obj_t *bg = lv_img_create(s);
    lv_img_set_src(bg, DIOPTER_BG);
    lv_obj_align(bg, LV_ALIGN_TOP_LEFT, 0, 0);
    lv_obj_clear_flag(bg, LV_OBJ_FLAG_CLICKABLE);
    diopter.digits[DIOPTER_LEFT] = digit_label(s, -ui_px(DIOPTER_DIGIT_OFFSET));
    diopter.digits[DIOPTER_RIGHT] = digit_label(s, ui_px(DIOPTER_DIGIT_OFFSET));
    diopter.screen = s;
}

void diopter_init(lv_obj_t *parent)
{
    if (diopter.screen)
        return;
    printf("[DIOPTER] === init: LEFT=%s RIGHT=%s ===\n", DIOPTER_MOTOR_LEFT, DIOPTER_MOTOR_RIGHT);
    printf("[DIOPTER] === range: %d ~ %d (0.1D), step=%d ===\n", DIOPTER_MIN, DIOPTER_MAX, DIOPTER_STEP);
    vendor_diopter_calib_t calib;
    vendor_load_diopter_calib(&calib);
    diopter_model_reset();
    diopter_model_set_calib(&calib);
    printf("[DIOPTER] calibration loaded: %u steps\n", calib.step_count);
    vendor_diopter_pos_t saved;
    bool have = vendor_read_diopter_pos(&saved) == 0 && saved.version == VENDOR_POS_VERSION;
    diopter_model_restore(have ? &saved : nullptr);
    diopter_motor_start();
    build_screen(parent);
    diopter_digits_refresh();
    printf("[DIOPTER] OSD initialized (bg image UI), range: 0 ~ 800 degrees\n");
}

void diopter_show()
{
    if (!diopter.screen || diopter.shown)
        return;
    lv_obj_move_foreground(diopter.screen);
    lv_obj_clear_flag(diopter.screen, LV_OBJ_FLAG_HIDDEN);
    diopter.shown = true;
    printf("[DIOPTER] OSD shown\n");
}

void diopter_hide()
{
    if (!diopter.shown)
        return;
    lv_obj_add_flag(diopter.screen, LV_OBJ_FLAG_HIDDEN);
    diopter.shown = false;
    printf("[DIOPTER] OSD hidden\n");
}

bool diopter_shown() { return diopter.shown; }
lv_obj_t *diopter_screen() { return diopter.screen; }
lv_obj_t *diopter_digits(int eye) { return diopter.screen ? diopter.digits[eye ? 1 : 0] : nullptr; }

void diopter_digits_refresh()
{
    for (int eye = 0; eye < 2; eye++)
        if (diopter.digits[eye])
            lv_label_set_text_fmt(diopter.digits[eye], "%03d", diopter_display_value(diopter_setting(eye)));
}

int motor_request(int eye, bool up)
{
    if (!diopter.screen)
        return 0;
    eye = eye ? DIOPTER_RIGHT : DIOPTER_LEFT;
    diopter_show();
    int setting = diopter_step(eye, up);
    printf("[DIOPTER] %s eye: %s -> %d degrees\n", eye ? "Right" : "Left", up ? "+" : "-",
           diopter_display_value(setting));
    diopter_digits_refresh();
    bool found = false;
    int position = diopter_calib_lookup(setting, eye, &found);
    printf("[DIOPTER] motor_request: eye=%s steps=%d\n", eye ? "RIGHT" : "LEFT", position);
    if (found)
        diopter_motor_post(eye, position);
    vendor_diopter_pos_t pos = diopter_model_position(eye, position);
    vendor_write_diopter_pos(&pos);
    return 1;
}
