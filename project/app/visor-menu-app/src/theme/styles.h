// The menu's shared styles: the screen, list rows (plain and selected) and the slider
// parts, sized through ui_px and written in the current medium font.
#pragma once
#include "lvgl.h"

struct menu_styles_t {
    lv_style_t style_screen;
    lv_style_t style_item;          // row, not selected
    lv_style_t style_item_selected; // selected row
    lv_style_t style_slider_main;
    lv_style_t style_slider_indicator;
};

// Resets and rebuilds every shared style (after fonts_select); objects using them are
// told of the change.
void styles_build();
menu_styles_t *styles();
