// Remote pairing page: the radio bridge's link to its remote, polled through ESP_STATUS
// every 2500 ms, and a re-pair (ESP_BIND) followed by a timed state machine polled every
// 500 ms: 4 s of binding, up to 25 s of waiting for the link, the result shown for 3 s.
#include <cstdio>

#include "app_ui.h"
#include "devctl_client.h"
#include "fonts.h"
#include "lang.h"
#include "page_blocks.h"
#include "pages.h"
#include "ui_scale.h"

enum {
    TXT_REMOTE = 73, TXT_CONNECTED = 74, TXT_DISCONNECTED = 75, TXT_HINT_IDLE = 76, TXT_REPAIR = 77,
    TXT_PAIRING = 79, TXT_PAIRED = 80, TXT_PAIR_FAILED = 81, TXT_HINT_PAIRING = 82,
};

enum class pair_state_t : int32_t { IDLE = 0, BINDING = 1, WAITING = 2, SUCCESS = 3, FAILED = 4 };

#define REMOTE_POLL_IDLE_MS 2500
#define REMOTE_POLL_PAIRING_MS 500
#define REMOTE_BINDING_MS 4000
#define REMOTE_WAITING_MS 25000
#define REMOTE_RESULT_MS 3000
#define REMOTE_LED_CONNECTED 3
#define REMOTE_STATUS_MAX 96
#define REMOTE_HINT_WIDTH_PCT 90
#define REMOTE_BUTTON_PCT 34

static struct {
    pair_state_t pair_state;
    uint32_t state_since;
    bool remote_connected;
    char status_text[REMOTE_STATUS_MAX];
    lv_obj_t *panel;
    lv_obj_t *button_row;
    gradient_label_t status;
    gradient_label_t hint;
    gradient_label_t button;
    lv_timer_t *timer;
} page_remote;

static const char *pair_state_name(pair_state_t state)
{
    switch (state) {
    case pair_state_t::IDLE:
        return "IDLE";
    case pair_state_t::BINDING:
        return "BINDING";
    case pair_state_t::WAITING:
        return "WAITING";
    case pair_state_t::SUCCESS:
        return "SUCCESS";
    case pair_state_t::FAILED:
        return "FAILED";
    }
    return "?";
}

static const char *led_mode_name(uint8_t mode)
{
    static const char *const names[] = {"off", "disconnected", "bind", "connected", "wifi"};
    return mode < sizeof names / sizeof names[0] ? names[mode] : "?";
}

static uint32_t remote_elapsed() { return lv_tick_elaps(page_remote.state_since); }

static int query_link_status()
{
    uint8_t led_mode = 0;
    int ret = devctl_esp_get_status(&led_mode);
    printf("[REMOTE] query_link_status: ret=%d led_mode=%u (%s) state=%s\n", ret, (unsigned)led_mode,
           led_mode_name(led_mode), pair_state_name(page_remote.pair_state));
    return ret == 0 && led_mode == REMOTE_LED_CONNECTED ? 1 : 0;
}

// The status line of the current state.
static void remote_format_status()
{
    char *text = page_remote.status_text;
    size_t size = sizeof page_remote.status_text;
    uint32_t elapsed = remote_elapsed();
    switch (page_remote.pair_state) {
    case pair_state_t::IDLE:
        snprintf(text, size, "%s %s", lang_text(TXT_REMOTE),
                 lang_text(page_remote.remote_connected ? TXT_CONNECTED : TXT_DISCONNECTED));
        break;
    case pair_state_t::BINDING:
        snprintf(text, size, "%s... %d.%ds", lang_text(TXT_PAIRING), (int)(elapsed / 1000), (int)(elapsed % 1000 / 100));
        break;
    case pair_state_t::WAITING: {
        uint32_t left = elapsed >= REMOTE_WAITING_MS ? 0 : (REMOTE_WAITING_MS - elapsed + 999) / 1000;
        snprintf(text, size, "%s... %ds", lang_text(TXT_PAIRING), (int)left);
        break;
    }
    case pair_state_t::SUCCESS:
        snprintf(text, size, "%s", lang_text(TXT_PAIRED));
        break;
    case pair_state_t::FAILED:
        snprintf(text, size, "%s", lang_text(TXT_PAIR_FAILED));
        break;
    }
}

static bool remote_pairing(pair_state_t state)
{
    return state == pair_state_t::BINDING || state == pair_state_t::WAITING;
}

static void remote_show_status()
{
    remote_format_status();
    if (page_remote.panel)
        lv_label_set_text(page_remote.status.label, page_remote.status_text);
}

static void remote_show_texts()
{
    remote_format_status();
    if (!page_remote.panel)
        return;
    bool pairing = remote_pairing(page_remote.pair_state);
    lv_label_set_text(page_remote.status.label, page_remote.status_text);
    lv_label_set_text(page_remote.hint.label, lang_text(pairing ? TXT_HINT_PAIRING : TXT_HINT_IDLE));
    lv_label_set_text(page_remote.button.label, lang_text(pairing ? TXT_PAIRING : TXT_REPAIR));
}

static void pair_set_state(pair_state_t state)
{
    if (state == page_remote.pair_state)
        return;
    printf("[REMOTE] state %s -> %s (elapsed in prev=%ums)\n", pair_state_name(page_remote.pair_state),
           pair_state_name(state), (unsigned)remote_elapsed());
    page_remote.pair_state = state;
    page_remote.state_since = lv_tick_get();
    if (page_remote.timer)
        lv_timer_set_period(page_remote.timer,
                            state == pair_state_t::IDLE ? REMOTE_POLL_IDLE_MS : REMOTE_POLL_PAIRING_MS);
    if (page_remote.button_row)
        page_row_style(page_remote.button_row, !remote_pairing(state));
    remote_show_texts();
}

static void remote_poll_cb(lv_timer_t *)
{
    bool connected = query_link_status() != 0;
    uint32_t elapsed = remote_elapsed();
    switch (page_remote.pair_state) {
    case pair_state_t::IDLE:
        page_remote.remote_connected = connected;
        remote_show_status();
        break;
    case pair_state_t::BINDING:
        if (elapsed >= REMOTE_BINDING_MS)
            pair_set_state(pair_state_t::WAITING);
        else
            remote_show_status();
        break;
    case pair_state_t::WAITING:
        if (connected) {
            page_remote.remote_connected = true;
            pair_set_state(pair_state_t::SUCCESS);
        } else if (elapsed > REMOTE_WAITING_MS - 1) {
            pair_set_state(pair_state_t::FAILED);
        } else {
            remote_show_status();
        }
        break;
    case pair_state_t::SUCCESS:
    case pair_state_t::FAILED:
        if (elapsed >= REMOTE_RESULT_MS) {
            page_remote.remote_connected = connected;
            pair_set_state(pair_state_t::IDLE);
        }
        break;
    }
}

static lv_obj_t *page_remote_create(lv_obj_t *parent)
{
    page_remote.pair_state = pair_state_t::IDLE;
    page_remote.state_since = lv_tick_get();
    page_remote.remote_connected = query_link_status() != 0;
    remote_format_status();

    page_remote.panel = page_panel_create(parent);
    if (page_remote.timer)
        lv_timer_set_period(page_remote.timer, REMOTE_POLL_IDLE_MS);
    else
        page_remote.timer = lv_timer_create(remote_poll_cb, REMOTE_POLL_IDLE_MS, nullptr);

    const font_slots_t &fonts = fonts_slots();
    lv_obj_t *list = page_list_create(page_remote.panel, 0, 0, false);
    lv_coord_t h = lv_obj_get_height(list);
    lv_obj_t *status_row = page_row_create(list, h / 3, false);
    gradient_label_create(&page_remote.status, status_row, page_remote.status_text, fonts.font_title, LV_ALIGN_CENTER,
                          0, 0);

    lv_obj_t *hint_row = page_row_create(list, h / 3, false);
    gradient_label_create(&page_remote.hint, hint_row, lang_text(TXT_HINT_IDLE), fonts.font_medium, LV_ALIGN_CENTER, 0,
                          0);
    lv_label_set_long_mode(page_remote.hint.label, LV_LABEL_LONG_WRAP);
    lv_obj_set_width(page_remote.hint.label, lv_pct(REMOTE_HINT_WIDTH_PCT));
    lv_obj_set_style_text_align(page_remote.hint.label, LV_TEXT_ALIGN_CENTER, 0);
    lv_obj_center(page_remote.hint.label);

    page_remote.button_row = page_row_create(list, h * REMOTE_BUTTON_PCT / 100, false);
    page_row_style(page_remote.button_row, true);
    page_row_text(&page_remote.button, page_remote.button_row, lang_text(TXT_REPAIR), false);
    return page_remote.panel;
}

static void page_key_handler(uint32_t key)
{
    switch (key) {
    case LV_KEY_ESC:
        app_close_page();
        break;
    case LV_KEY_ENTER: {
        pair_state_t state = page_remote.pair_state;
        if (state != pair_state_t::IDLE && state != pair_state_t::FAILED) {
            printf("[REMOTE] OK ignored, state=%s\n", pair_state_name(state));
            break;
        }
        pair_set_state(pair_state_t::BINDING);
        int ret = devctl_esp_bind();
        printf("[REMOTE] OK pressed, ESP_BIND ret=%d\n", ret);
        LV_LOG_USER("Remote re-pair triggered ret=%d", ret);
        if (ret != 0)
            pair_set_state(pair_state_t::FAILED);
        break;
    }
    default:
        break;
    }
}

static void page_remote_destroy()
{
    if (page_remote.timer)
        lv_timer_del(page_remote.timer);
    page_remote.timer = nullptr;
    page_remote.panel = nullptr;
    page_remote.button_row = nullptr;
    page_remote.status.label = nullptr;
    page_remote.hint.label = nullptr;
    page_remote.button.label = nullptr;
}

static const menu_page_t PAGE_REMOTE = {page_remote_create, page_key_handler, page_remote_destroy};

const menu_page_t *page_remote_get() { return &PAGE_REMOTE; }
