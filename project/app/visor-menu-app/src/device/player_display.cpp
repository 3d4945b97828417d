// The retried display set-up after the player: one LVGL timer, the count of attempts and
// the time of the last report; the hand-back is the caller's.
#include "player_display.h"

#include "disp_port.h"
#include "lvgl.h"
#include "main_time.h"

#include <cstdio>
#include <string>

static struct {
    lv_timer_t *retry = nullptr;
    std::string tag;
    void (*back)() = nullptr;
    int attempts = 0;     // retries of the set-up since it first failed
    uint32_t told_ms = 0; // when the failing set-up was last logged
} player_display;

bool player_display_waiting() { return player_display.retry != nullptr; }

// The display port logs every step of a set-up: repeated each second by a set-up that
// never works, they would fill the log, so the retries between two reports are quiet.
static int disp_init_quiet()
{
    rk_disp_set_quiet(true);
    int r = disp_init(nullptr, 0);
    rk_disp_set_quiet(false);
    return r;
}

static void player_display_retry_cb(lv_timer_t *)
{
    player_display.attempts++;
    uint32_t now = now_ms();
    const char *tag = player_display.tag.c_str();
    bool tell = now - player_display.told_ms >= PLAYER_DISPLAY_TELL_MS;
    if ((tell ? disp_init(nullptr, 0) : disp_init_quiet()) != 0) {
        if (tell) {
            player_display.told_ms = now;
            printf("%s display still not set up after %d attempts, trying on\n", tag, player_display.attempts);
        }
        return;
    }
    lv_timer_del(player_display.retry);
    player_display.retry = nullptr;
    printf("%s display set up again after %d failed attempts\n", tag, player_display.attempts);
    player_display.back();
}

void player_display_retry(const char *tag, void (*back)())
{
    printf("%s trying the display set-up again every %d ms\n", tag, PLAYER_DISPLAY_RETRY_MS);
    player_display.tag = tag;
    player_display.back = back;
    player_display.attempts = 0;
    player_display.told_ms = now_ms();
    if (!player_display.retry)
        player_display.retry = lv_timer_create(player_display_retry_cb, PLAYER_DISPLAY_RETRY_MS, nullptr);
}
