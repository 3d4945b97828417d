// Menu UI scale: the display's long and short sides, the scale factor against the
// 1920 x 1080 design size, the font tier, and ui_px, which turns a design size into
// pixels of this display.
#pragma once
#include <cstdint>

struct ui_scale_t {
    int32_t long_side;
    int32_t short_side;
    float scale_x;
    float scale_y;
    float scale; // the smaller of scale_x and scale_y
    int32_t font_tier; // 0: long side <= 1280, 1: <= 1600, 2: larger
};

// The scale of a display of width x height (either orientation).
ui_scale_t ui_scale_compute(int32_t width, int32_t height);
// Recomputes the current scale from the default display and logs it.
void ui_scale_init();
// Sets the current scale for a display of width x height (start-up and tests).
void ui_scale_set(int32_t width, int32_t height);
const ui_scale_t &ui_scale_get();

// n x scale + 0.5, truncated toward zero.
int32_t ui_px(int32_t n);
