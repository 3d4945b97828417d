// Soak screen loop of the main thread: LVGL every 5 ms, the display released to the
// player and taken back, and on the FAIL and DONE pages the panels switched off after
// 8 s and woken for 8 s by a key press from the key daemon's TCP subscription.
#include "ag_hw.h"
#include "ag_log.h"
#include "ag_workflow.h"
#include "disp_port.h"
#include "keyboard_event.h"
#include "soak_ui.h"

#include <string.h>
#include <unistd.h>

// Only zero or non-zero matters: UI_WAKE_BRIGHTNESS (70) has the same effect as 1, and the number
// itself goes no further than the log line.
void backlight_set(int value)
{
    if (value != 0)
        hw_screen_on();
    else
        hw_screen_off();
    AG_LOGI("ui: backlight_set(%d) -> %s", value, value != 0 ? "on" : "off");
}

// The reply is logged before it is judged, so an unexpected one can be read in the log.
// ui_end_page_pass ignores the result and goes by soak_ui.keys.fd.
int tcp_sub()
{
    keyboard_subscriber_t *k = &soak_ui.keys;
    int r = keyboard_subscriber_connect(k, UI_KEY_PORT);
    switch (r) {
    case KEYBOARD_SUB_SOCKET:
        AG_LOGW("ui: tcp_sub: socket() failed: %s", strerror(k->error));
        return -1;
    case KEYBOARD_SUB_CONNECT:
        AG_LOGW("ui: tcp_sub: connect failed: %s", strerror(k->error));
        return -1;
    case KEYBOARD_SUB_SEND:
    case KEYBOARD_SUB_NO_REPLY:
        AG_LOGW("ui: tcp_sub: no response");
        return -1;
    default:
        break;
    }
    AG_LOGI("ui: tcp_sub -> %s", k->reply);
    if (r != KEYBOARD_SUB_OK) {
        AG_LOGW("ui: tcp_sub: unexpected response '%s'", k->reply);
        return -1;
    }
    AG_LOGI("ui: key-watch connected to vq_keyboard TCP (fd=%d)", k->fd);
    return k->fd;
}

void key_watch_close() { keyboard_subscriber_close(&soak_ui.keys); }

// Call it from a thread other than the one running ui_loop_pass: that loop sets released, so on
// its own thread the wait could end only by abort or time-out.
void ui_pause()
{
    // Cleared before paused is set; a confirmation left from the previous playback would make the
    // next ui_resume return at once.
    soak_ui.display_back = false;
    soak_ui.paused = true;
    AG_LOGI("ui: pause requested (playback mode)");
    // The player must not start while this program still drives the display.
    int waited = 0;
    // At most 300 steps of 10 ms. waited adds up the requested sleeps, so the real time can be
    // somewhat longer.
    while (!soak_ui.released && !ag_abort_requested() && waited < UI_RESUME_WAIT_MS) {
        usleep(UI_RESUME_STEP_MS * 1000);
        waited += UI_RESUME_STEP_MS;
    }
    if (soak_ui.released)
        return;
    if (ag_abort_requested())
        AG_LOGI("ui: display release wait ended by the stop request (%dms)", waited);
    else
        AG_LOGW("ui: display release not confirmed (%dms), proceeding anyway", waited);
}

void ui_resume()
{
    soak_ui.paused = false;
    AG_LOGI("ui: resume requested, waiting for VO re-enable...");
    int waited = 0;
    // The loop may be in its 50 ms sleep when paused is cleared, so the confirmation normally
    // takes at least one pass plus disp_init.
    while (!soak_ui.display_back && !ag_abort_requested() && waited < UI_RESUME_WAIT_MS) {
        usleep(UI_RESUME_STEP_MS * 1000);
        waited += UI_RESUME_STEP_MS;
    }
    if (soak_ui.display_back)
        AG_LOGI("ui: VO re-enable confirmed (%dms)", waited);
    else if (ag_abort_requested())
        AG_LOGI("ui: VO re-enable wait ended by the stop request (%dms)", waited);
    else
        AG_LOGW("ui: VO re-enable timeout (%dms), proceeding anyway", waited);
}

// Reads the waiting key records; a PRESSED one wakes the panels for another 8 s.
static void ui_key_watch_read(int64_t now)
{
    keyboard_event_t ev;
    for (;;) {
        int r = keyboard_subscriber_read(&soak_ui.keys, &ev);
        if (r == -1) {
            AG_LOGW("ui: key-watch TCP disconnected, will reconnect");
            key_watch_close();
            return;
        }
        if (r != 1)
            return;
        AG_LOGI("ui: key-watch event key=%s(%d) state=%d", vq_keyboard_key_name(ev.key_id), ev.key_id, ev.state);
        if (ev.state == KEY_STATE_PRESSED) {
            // Drops what is queued behind the press; a second PRESSED left there would wake the
            // panels as soon as they next go off.
            while (keyboard_subscriber_read(&soak_ui.keys, &ev) == 1) {
            }
            backlight_set(UI_WAKE_BRIGHTNESS);
            soak_ui.screen_off = false;
            soak_ui.page_shown_ms = now;
            AG_LOGI("ui: screen on (key wakeup)");
            return;
        }
    }
}

// The panels' time-out on the FAIL and DONE pages.
static void ui_end_page_pass()
{
    // Goes by the page loaded, not the one requested, so the 8 s start only once the page has been
    // put up.
    if (soak_ui.shown != AG_PAGE_FAIL && soak_ui.shown != AG_PAGE_DONE)
        return;
    int64_t now = mono_ms();
    if (soak_ui.page_shown_ms == 0) {
        soak_ui.page_shown_ms = now;
        if (soak_ui.keys.fd < 0) {
            tcp_sub();
            soak_ui.key_attempt_ms = now;
        }
    }
    // With page_shown_ms at 1000 the panels are still on at 9000 and go off in the first pass
    // after it.
    if (!soak_ui.screen_off && now - soak_ui.page_shown_ms > UI_SCREEN_OFF_MS) {
        backlight_set(0);
        soak_ui.screen_off = true;
        AG_LOGI("ui: screen off after %ds on %s page", UI_SCREEN_OFF_MS / 1000,
                soak_ui.shown == AG_PAGE_DONE ? "DONE" : "FAIL");
    }
    if (!soak_ui.screen_off)
        return;
    if (soak_ui.keys.fd < 0) {
        // Counted from the time taken before the previous attempt, so a slow connect uses up part
        // of the 1 s.
        if (now - soak_ui.key_attempt_ms >= UI_KEY_RETRY_MS) {
            tcp_sub();
            soak_ui.key_attempt_ms = now;
        }
        return;
    }
    ui_key_watch_read(now);
}

void ui_loop_begin()
{
    soak_ui.screen_off = false;
    soak_ui.page_shown_ms = 0;
}

int ui_loop_pass()
{
    // Tested first, so an abort while the player has the display ends the loop without another
    // disp_init.
    if (ag_abort_requested()) {
        // The panels are not left dark once the program ends.
        if (soak_ui.screen_off) {
            backlight_set(UI_WAKE_BRIGHTNESS);
            soak_ui.screen_off = false;
        }
        return -1;
    }
    if (soak_ui.released) {
        if (soak_ui.paused)
            return UI_RELEASED_POLL_MS;
        if (disp_init(nullptr, 0) != 0)
            AG_LOGE("ui: disp_init failed after playback!");
        // Makes the refresh load the page again, and keeps ui_end_page_pass idle until it has.
        soak_ui.shown = UI_PAGE_NONE;
        if (soak_ui.built)
            lv_obj_invalidate(lv_scr_act());
        AG_LOGI("ui: display re-initialized after playback");
        // Cleared before display_back lets ui_resume return: a ui_pause following at once would
        // otherwise take the old release for its own.
        soak_ui.released = false;
        soak_ui.display_back = true;
    } else if (soak_ui.paused) {
        lv_timer_handler();
        disp_exit();
        // Set only after disp_exit, since ui_pause returns on it and the player may then start.
        soak_ui.released = true;
        AG_LOGI("ui: display released for playback (disp_exit)");
        return UI_RELEASED_POLL_MS;
    }
    ui_end_page_pass();
    lv_timer_handler();
    return UI_LOOP_MS;
}

void ui_loop()
{
    ui_loop_begin();
    for (;;) {
        int ms = ui_loop_pass();
        if (ms < 0)
            return;
        usleep((useconds_t)ms * 1000);
    }
}
