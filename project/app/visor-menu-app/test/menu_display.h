// Test display for the menu's modules: the graphics library started with a hand-set tick
// and one headless display whose draw buffer holds the whole screen.
#pragma once
#include <vector>

#include "lv_test.h"
#include "lvgl.h"

// lv_init and a w x h display; the UI scale follows it.
void menu_display_start(lv_coord_t w, lv_coord_t h);
void menu_display_stop();
