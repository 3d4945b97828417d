// Menu navigation: the one navigation record (state, selected tab and row, rows per
// tab, the open page) and the state machine that the LVGL keys drive.
#pragma once
#include <cstdint>

#include "lvgl.h"
#include "menu_page.h"

enum nav_state_t { IDLE = 0, MAIN_MENU = 1, SUB_MENU = 2, PAGE = 3 };
enum { TAB_VTX = 0, TAB_RECORD = 1, TAB_VIDEO = 2, TAB_SYSTEM = 3, TAB_COUNT = 4 };

struct nav_t {
    int32_t state;
    int32_t main;                   // selected tab
    int32_t sub;                    // selected row (System: the visible row)
    int32_t tab_count;
    int32_t row_counts[TAB_COUNT];  // Video: videos listed, at least 1
    const menu_page_t *current_page; // the page open in PAGE
    void (*refresh_cb)();           // after every navigation change
};

nav_t *nav_get();
void nav_init();
void nav_handle_key(uint32_t key);
// Opens page inside parent (state PAGE); returns what its create returned.
lv_obj_t *nav_open_page(const menu_page_t *page, lv_obj_t *parent);
// Destroys the current page (objects stay) and goes back to SUB_MENU.
void nav_close_page();
void nav_set_refresh_cb(void (*cb)());
void nav_log(const char *action);
const char *nav_state_name(int32_t state);
