// Soak screens' shared state and inner steps: the four pages, the 500 ms refresh with
// the anti-burn-in shift, the screen loop's passes (display hand-over to the player,
// panels off after 8 s on the FAIL and DONE pages) and the key watch over TCP.
#pragma once
#include "ag_stages.h"
#include "keyboard_subscriber.h"
#include "lvgl.h"

#include <atomic>
#include <cstdint>
#include <mutex>

#define UI_PAGE_COUNT 4
#define UI_PAGE_NONE (-1)
#define UI_MESSAGE_SIZE 128
#define UI_INITIAL_MESSAGE "Pre-check in progress..."
#define UI_FONT_PATH "/oem/usr/share/fonts/font_all.ttf"
#define UI_REFRESH_MS 500
#define UI_LOOP_MS 5
#define UI_RELEASED_POLL_MS 50
#define UI_SCREEN_OFF_MS 8000
#define UI_KEY_RETRY_MS 1000
#define UI_RESUME_WAIT_MS 3000 // also the bound of the wait for the release
#define UI_RESUME_STEP_MS 10
#define UI_SHIFT_STEP 10
#define UI_SHIFT_LIMIT 99 // the step turns once the offset leaves -99..99
#define UI_WAKE_BRIGHTNESS 70
#define UI_KEY_PORT 22345

struct soak_ui_page_t {
    lv_obj_t *screen;
    lv_obj_t *sn;
    lv_obj_t *title;
    lv_obj_t *text; // wait page: the message; others: the detail
};

struct soak_ui_t {
    bool built;
    soak_ui_page_t pages[UI_PAGE_COUNT];
    const lv_font_t *font48;
    const lv_font_t *font64;
    lv_font_t *ft_fonts[3]; // 32, 48 and 64 px FreeType faces (null when not loaded)
    lv_timer_t *refresh;

    std::atomic<int> page;  // requested page
    int shown;              // page loaded by the refresh, UI_PAGE_NONE after a re-init
    std::mutex message_lock;
    char message[UI_MESSAGE_SIZE];
    int shift_x, shift_y, step_x, step_y;

    std::atomic<bool> paused;       // the display is handed to the player
    std::atomic<bool> display_back; // the loop has taken the display back
    std::atomic<bool> released;     // the loop has released the display

    bool screen_off;
    int64_t page_shown_ms; // when the loop first saw FAIL or DONE, 0 before
    keyboard_subscriber_t keys;
    int64_t key_attempt_ms;
};

extern soak_ui_t soak_ui;

// The refresh timer's work (LVGL thread).
void ui_refresh_cb(lv_timer_t *timer);

// The screen loop in passes: ui_loop_begin once, then ui_loop_pass until it returns -1
// (abort); otherwise it returns the milliseconds to sleep before the next pass.
void ui_loop_begin();
int ui_loop_pass();

// Panels on (non-zero) or off (zero).
void backlight_set(int value);
// Key subscription to the key daemon's TCP port; the socket or -1.
int tcp_sub();
void key_watch_close();
