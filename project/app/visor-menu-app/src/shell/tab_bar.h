// The menu's tab bar: four tabs (VTX, Record, Video, System) with icon and name on the
// left of the menu panel; the selected tab is drawn highlighted.
#pragma once
#include <cstdint>

#include "lvgl.h"

#define TAB_ICON_DIR "P:/oem/usr/share/visor-menu-app/"

void tab_bar_build(lv_obj_t *panel);
// Highlights tab main and un-highlights the others.
void tab_bar_draw(int32_t main);
// Every tab name and font anew (after a language change).
void tab_bar_texts_refresh();
lv_obj_t *tab_bar_obj();
