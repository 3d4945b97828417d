// What the shell calls in the app: the redraw after a navigation change, the 2000 ms
// value-refresh timer and the screen's key callback. The app sets the record before
// app_init builds the menu.
#pragma once
#include "lvgl.h"

struct app_hooks_t {
    void (*menu_refresh)();
    void (*refresh_timer_start)();
    void (*key_event_cb)(lv_event_t *e);
};

void app_hooks_set(const app_hooks_t *hooks);
const app_hooks_t *app_hooks();
