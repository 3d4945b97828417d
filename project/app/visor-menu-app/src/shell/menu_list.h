// The menu's list: four row slots on the right of the menu panel showing the rows of the
// selected tab with names, value texts and switch icons, the "No video files" label, the
// separators, the scroll chevrons and the three switch rows.
#pragma once
#include <cstdint>

#include "lvgl.h"

#define LIST_SLOTS 4
#define SWITCH_ON_SRC "P:/oem/usr/share/visor-menu-app/ic_switch_on.png"
#define SWITCH_OFF_SRC "P:/oem/usr/share/visor-menu-app/ic_switch_off.png"

void list_build(lv_obj_t *panel);
// The separator lines across the panel (three horizontal, one vertical).
void list_separators_build(lv_obj_t *panel);
// Draws tab main's rows; the Video tab's previews run only while previews is true (the
// menu is on the panels), and stop on any other tab.
void list_draw(int32_t main, int32_t sub, bool highlight, bool previews = true);
void list_values_read(int32_t tab);
void list_values_refresh(int32_t tab);
void list_values_read_all();
void list_separators_show(bool show);
void list_indicators_suppress();
void list_indicators_allow();

void toggle_3d();
void toggle_auto_record();
void toggle_remote();

// Value text of a row (System by physical row) from the values last read; "" for none.
const char *list_row_value(int32_t tab, int32_t row);
// Index of the row shown in slot 0.
int32_t list_first_visible();
lv_obj_t *list_obj();
// A label of one line of width px, cut with an ellipsis.
void list_label_cut(lv_obj_t *label, lv_coord_t width);
