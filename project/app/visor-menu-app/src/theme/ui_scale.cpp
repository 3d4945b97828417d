// Menu UI scale: computed from the default display at start-up and in app_init; every
// scaled size of the menu goes through ui_px.
#include "ui_scale.h"

#include <cstdio>

#include "lvgl.h"

// Keeps the one current scale that ui_px reads, starting at the 1920 x 1080 design size so that
// sizes pass unchanged until a display is set. Sizes already computed do not follow a later change
// of scale.
static struct {
    ui_scale_t cur;
} ui_scale_state = {{1920, 1080, 1.0f, 1.0f, 1.0f, 2}};

ui_scale_t ui_scale_compute(int32_t width, int32_t height)
{
    ui_scale_t s;
    s.long_side = width > height ? width : height;
    s.short_side = width > height ? height : width;
    s.scale_x = (float)s.long_side / 1920.0f;
    s.scale_y = (float)s.short_side / 1080.0f;
    // The smaller factor keeps the design inside both sides: 1024 x 600 gives 0.533 and 0.556, so
    // 0.533 is used.
    s.scale = s.scale_x < s.scale_y ? s.scale_x : s.scale_y;
    s.font_tier = s.long_side <= 1280 ? 0 : s.long_side <= 1600 ? 1 : 2;
    return s;
}

void ui_scale_set(int32_t width, int32_t height) { ui_scale_state.cur = ui_scale_compute(width, height); }

void ui_scale_init()
{
    // nullptr means LVGL's default display, which must be registered before this call.
    ui_scale_set(lv_disp_get_hor_res(nullptr), lv_disp_get_ver_res(nullptr));
    const ui_scale_t &s = ui_scale_state.cur;
    printf("[ui_scale] screen %dx%d  scale=%.3f  font_tier=%d\n", (int)s.long_side, (int)s.short_side, (double)s.scale,
           (int)s.font_tier);
}

const ui_scale_t &ui_scale_get() { return ui_scale_state.cur; }

// Adding 0.5 rounds positive sizes to the nearest pixel: 16 at scale 0.667 is 10.67, plus 0.5 is
// 11.17, so 11.
int32_t ui_px(int32_t n) { return (int32_t)((float)n * ui_scale_state.cur.scale + 0.5f); }
