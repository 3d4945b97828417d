// The gradient label: an LVGL label whose own text is transparent and which draws its
// text again at the end of its main drawing, in horizontal bands from purple at the top
// to white at the bottom (or once in plain white).
#pragma once
#include <cstdint>

#include "lvgl.h"

struct gradient_label_t {
    lv_obj_t *label;
    bool plain;  // plain white instead of the gradient
    uint8_t opa; // 0 counts as 255
};

// Creates the label in parent with text and font, aligned; holder must outlive it.
lv_obj_t *gradient_label_create(gradient_label_t *holder, lv_obj_t *parent, const char *text, const lv_font_t *font,
                                lv_align_t align, lv_coord_t x_ofs, lv_coord_t y_ofs);
// LV_EVENT_DRAW_MAIN_END handler of a gradient label (user data: its holder).
void gradient_label_draw_cb(lv_event_t *e);

// Number of bands for a content height: the height, at most 16.
int gradient_label_band_count(lv_coord_t height);
// Colour of band i of n: (192, 112, 224) at the top mixed towards white at the bottom.
lv_color_t gradient_label_band_color(int i, int n);
