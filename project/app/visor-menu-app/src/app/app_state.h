// App states of the menu program (WALLPAPER, MENU, DIOPTER): their transitions, the
// dispatch of one key record by state, and the routing of one LVGL key into the menu
// (app_inject_key, key_event_cb).
#pragma once
#include "keyboard_event.h"
#include "lvgl.h"
#include "page_host.h"

#include <cstdint>

typedef enum { WALLPAPER = 0, MENU = 1, DIOPTER = 2 } app_state_t;

#define APP_DISPATCH_STALE_MS 200 // a dispatch longer than this discards queued records

int app_state_get();
// Resets the app record to its start (state WALLPAPER, nothing built).
void app_state_reset();

// One key record by app state (after the long-press rules).
void parse_keyboard_event(const keyboard_event_t *ev);
// One LVGL key into the menu, whatever the app state.
void app_inject_key(uint32_t key);
void key_event_cb(lv_event_t *e);

void enter_menu();
void enter_wallpaper();
void app_request_exit();
// The OK hold: remembers the state and shows the diopter screen.
void app_enter_diopter();
// True while the Video tab's list has the selection in the menu.
bool app_on_video_list();
// True while the panels show the menu (state MENU with the display set up).
bool app_menu_on_screen();
// True while the panels show the menu's Video tab (not a page): its previews run.
bool app_shows_video_tab();

// The redraw after a navigation change and the 2000 ms value-refresh timer (the shell
// calls them through its app_hooks_t record).
void menu_refresh();
void refresh_timer_start();
// The menu's layers.
void hide_menu();
void show_menu();
void refresh_timer_pause();
// The MMI page's full-screen test: menu panel and page container hidden, timer paused.
void app_hide_menu_layers();
void app_show_page_container();
// Closes the page open in the menu (its destroy runs), if any.
void app_close_open_page();

// Hook that receives every key record in MENU state (the MMI page); null clears it.
void set_key_test_cb(key_test_cb_t cb);
