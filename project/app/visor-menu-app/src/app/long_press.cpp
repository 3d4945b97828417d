// The menu's long-press rules on received key records and their one-shot LVGL timers:
// the OK delete timer (video list), the OK diopter timer and the BACK timer.
#include "long_press.h"

#include "app_state.h"
#include "fpga_path.h"
#include "lvgl.h"

#include <cstdio>

// Tells a hold from a short press by arming a one-shot timer at the press and cancelling it at the
// release. long_press_apply sees a record before the app's dispatch does and returns true to keep
// it from there. A timer that runs out acts from within lv_timer_handler. The delete and BACK
// timers also leave a flag, by which the later release is recognised as the end of a hold.
static struct {
    lv_timer_t *ok_delete = nullptr;
    lv_timer_t *ok_diopter = nullptr;
    lv_timer_t *back = nullptr;
    bool ok_long_fired = false;
    bool back_long_fired = false;
} lp;

static void lp_cancel(lv_timer_t **t)
{
    if (*t) {
        lv_timer_del(*t);
        *t = nullptr;
    }
}

static void lp_arm(lv_timer_t **t, lv_timer_cb_t cb, uint32_t period)
{
    // A second press without a release restarts the period instead of leaving an earlier timer
    // running with no pointer to it.
    lp_cancel(t);
    *t = lv_timer_create(cb, period, nullptr);
    lv_timer_set_repeat_count(*t, 1);
}

// A one-shot timer deletes itself after its run; forget it first.
static void lp_forget(lv_timer_t **t)
{
    *t = nullptr;
}

static void ok_delete_fired(lv_timer_t *)
{
    // A pointer kept here would make the release's lp_cancel delete a timer LVGL has already
    // freed.
    lp_forget(&lp.ok_delete);
    // Set even when the menu has been left, so the release is swallowed in that case too.
    lp.ok_long_fired = true;
    if (app_state_get() == MENU) {
        printf("[MAIN] OK held %dms in MENU -> inject BACKSPACE (delete)\n", LONG_PRESS_DELETE_MS);
        app_inject_key(LV_KEY_BACKSPACE);
    }
}

static void ok_diopter_fired(lv_timer_t *)
{
    lp_forget(&lp.ok_diopter);
    if (app_state_get() == DIOPTER)
        return;
    printf("[MAIN] OK held %dms -> DIOPTER (from state=%d)\n", LONG_PRESS_DIOPTER_MS, app_state_get());
    app_enter_diopter();
}

static void back_fired(lv_timer_t *)
{
    lp_forget(&lp.back);
    lp.back_long_fired = true;
    int state = app_state_get();
    if (state == DIOPTER)
        return;
    if (state == MENU) {
        printf("[MAIN] BACK held %dms in MENU -> exit menu before toggle\n", LONG_PRESS_BACK_MS);
        app_close_open_page(); // no page's overlay, hook or thread outlives the menu
        enter_wallpaper();
    }
    printf("[MAIN] BACK held %dms -> toggle video_input (state=%d)\n", LONG_PRESS_BACK_MS, app_state_get());
    video_input_toggle();
}

// OK's release: both OK timers cancelled; swallowed after the delete hold fired.
static bool ok_released()
{
    lp_cancel(&lp.ok_delete);
    lp_cancel(&lp.ok_diopter);
    if (!lp.ok_long_fired)
        return false;
    lp.ok_long_fired = false;
    return true;
}

bool long_press_apply(const keyboard_event_t *ev)
{
    // The release of the OK press that opened the diopter screen therefore reaches the dispatch.
    if (app_state_get() == DIOPTER)
        return false;
    bool swallow = false;
    if (ev->key_id == KEY_OK) {
        lp_cancel(&lp.back);
        bool video_list = app_state_get() == MENU && app_on_video_list();
        if (ev->state == KEY_STATE_PRESSED) {
            if (video_list) {
                lp.ok_long_fired = false;
                lp_arm(&lp.ok_delete, ok_delete_fired, LONG_PRESS_DELETE_MS);
            } else {
                lp_arm(&lp.ok_diopter, ok_diopter_fired, LONG_PRESS_DIOPTER_MS);
            }
        } else if (ev->state == KEY_STATE_RELEASED) {
            swallow = ok_released();
        }
    } else if (ev->state == KEY_STATE_PRESSED) {
        // Pressing another key ends an OK hold; releasing one does not.
        lp_cancel(&lp.ok_delete);
        lp_cancel(&lp.ok_diopter);
    }
    if (ev->key_id == KEY_BACK) {
        if (ev->state == KEY_STATE_PRESSED) {
            lp.back_long_fired = false;
            lp_arm(&lp.back, back_fired, LONG_PRESS_BACK_MS);
        } else if (ev->state == KEY_STATE_RELEASED) {
            lp_cancel(&lp.back);
            // BACK released after 600 ms cancels the timer and goes on to the dispatch. Released
            // after 2300 ms, it finds the flag set at 2000 ms and is swallowed.
            if (lp.back_long_fired) {
                lp.back_long_fired = false;
                swallow = true;
            }
        }
    }
    return swallow;
}

void long_press_reset()
{
    lp_cancel(&lp.ok_delete);
    lp_cancel(&lp.ok_diopter);
    lp_cancel(&lp.back);
    // Outside the video list a press does not clear this flag, so a stale one would swallow the
    // next OK release.
    lp.ok_long_fired = false;
    lp.back_long_fired = false;
}
