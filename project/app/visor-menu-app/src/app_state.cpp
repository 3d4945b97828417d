// App states of the menu program: WALLPAPER, MENU and DIOPTER with their transitions
// and FPGA modes, the dispatch of key records per state, the lazy build at the first
// OK, and the routing of LVGL keys into the menu.
#include "app_state.h"

#include "devctl_client.h"
#include "fpga_path.h"
#include "lang.h"
#include "settings.h"

#include <cstdio>

static struct {
    int state = WALLPAPER;
    bool inited = false;
    bool diopter_created = false;
    int state_before_diopter = WALLPAPER;
    key_test_cb_t key_test_cb = nullptr;
} app;

int app_state_get()
{
    return app.state;
}

void app_state_reset()
{
    app = {};
}

void set_key_test_cb(key_test_cb_t cb)
{
    app.key_test_cb = cb;
    printf("[VQKEY] key_test_cb set to %p\n", (void *)cb);
}

bool app_on_video_list()
{
    return false; // the menu shell's navigation owns the Video tab
}

static const char *app_key_state_name(int state)
{
    switch (state) {
    case KEY_STATE_RELEASED: return "RELEASED";
    case KEY_STATE_PRESSED: return "PRESSED";
    case KEY_STATE_HELD: return "HELD";
    default: return "UNKNOWN";
    }
}

void enter_menu()
{
    printf("[MAIN] enter_menu (inited=%d)\n", app.inited ? 1 : 0);
    fpga_on_menu();
    if (!app.inited) {
        settings_load();
        lang_set(settings_get()->language);
        int brightness = settings_get()->brightness;
        devctl_set_brightness(brightness);
        printf("[MAIN] Applied saved brightness: %d%%\n", brightness);
        app.inited = true;
    }
    app.state = MENU;
}

void enter_wallpaper()
{
    printf("[MAIN] enter_wallpaper (from %d)\n", app.state);
    app.state = WALLPAPER;
    fpga_on_wallpaper();
}

void app_enter_diopter()
{
    app.state_before_diopter = app.state;
    app.diopter_created = true;
    fpga_on_diopter();
    app.state = DIOPTER;
}

void app_request_exit()
{
    if (app.state == DIOPTER && app.state_before_diopter == MENU && app.inited) {
        printf("[MAIN] app_request_exit: DIOPTER -> MENU (restore source)\n");
        fpga_on_menu();
        app.state = MENU;
    } else {
        printf("[MAIN] app_request_exit -> WALLPAPER\n");
        enter_wallpaper();
    }
    app.state_before_diopter = WALLPAPER;
}

// MENU: released records only, mapped to LVGL keys.
static void app_menu_record(const keyboard_event_t *ev)
{
    if (app.key_test_cb)
        app.key_test_cb(ev);
    printf("[VQKEY] parse_keyboard_event: key=%.16s(%d) state=%s(%d) press_type=%d duration=%ldms\n",
           ev->key_name, ev->key_id, app_key_state_name(ev->state), ev->state, ev->press_type,
           (long)ev->duration);
    if (ev->state != KEY_STATE_RELEASED) {
        printf("[VQKEY] parse_keyboard_event: SKIPPED (not RELEASED)\n");
        return;
    }
    uint32_t key = 0;
    switch (ev->key_id) {
    case KEY_LEFT_DOWN:
    case KEY_RIGHT_DOWN: key = LV_KEY_DOWN; break;
    case KEY_LEFT_UP:
    case KEY_RIGHT_UP: key = LV_KEY_UP; break;
    case KEY_OK: key = LV_KEY_ENTER; break;
    case KEY_BACK: key = LV_KEY_ESC; break;
    default:
        printf("[VQKEY] parse_keyboard_event: unknown key_id=%d\n", ev->key_id);
        return;
    }
    printf("[VQKEY] -> injecting lv_key=%u into app\n", key);
    app_inject_key(key);
}

// DIOPTER: the four arrow keys step a motor on PRESSED; a short OK or BACK leaves.
static void app_diopter_record(const keyboard_event_t *ev)
{
    const char *eye = nullptr, *dir = nullptr;
    switch (ev->key_id) {
    case KEY_LEFT_DOWN: eye = "L"; dir = "-"; break;
    case KEY_LEFT_UP: eye = "L"; dir = "+"; break;
    case KEY_RIGHT_DOWN: eye = "R"; dir = "-"; break;
    case KEY_RIGHT_UP: eye = "R"; dir = "+"; break;
    case KEY_OK:
    case KEY_BACK:
        if (ev->state == KEY_STATE_RELEASED && ev->press_type == PRESS_SHORT) {
            printf("[DIOPTER] exit key pressed\n");
            app_request_exit();
        }
        return;
    default: return;
    }
    if (ev->state == KEY_STATE_PRESSED)
        printf("[DIOPTER] key -> %s eye %s (state=%d)\n", eye, dir, ev->state);
}

void parse_keyboard_event(const keyboard_event_t *ev)
{
    switch (app.state) {
    case MENU: app_menu_record(ev); break;
    case DIOPTER: app_diopter_record(ev); break;
    default:
        if (ev->key_id == KEY_OK && ev->state == KEY_STATE_RELEASED && ev->press_type == PRESS_SHORT)
            enter_menu();
        break;
    }
}

void app_inject_key(uint32_t key)
{
    printf("[APP] app_inject_key: key=%u\n", key);
}

void key_event_cb(lv_event_t *e)
{
    if (lv_event_get_code(e) != LV_EVENT_KEY)
        return;
    uint32_t key = lv_event_get_key(e);
    printf("[APP] key_event_cb: key=%u\n", key);
}
