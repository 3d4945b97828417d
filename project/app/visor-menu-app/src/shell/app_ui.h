// The menu UI: app_init builds it once (background layers, the 920 x 575 menu panel with
// tab bar and list, separators, page container, key group) and app_close_page is the way
// out of a page back to the list.
#pragma once
#include "lvgl.h"

#define MENU_PANEL_W 920
#define MENU_PANEL_H 575
#define MENU_PANEL_Y_OFS 5

void app_init();
// Closes the open page: destroy, delete its objects, show the list again, refresh.
void app_close_page();

lv_obj_t *app_menu_screen();
lv_obj_t *app_menu_panel();
lv_obj_t *app_page_container();
