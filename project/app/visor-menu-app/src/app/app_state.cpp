// App states of the menu program: WALLPAPER, MENU and DIOPTER with their transitions
// and FPGA modes, the dispatch of key records per state, the lazy build at the first
// OK, and the routing of LVGL keys into the menu.
#include "app_state.h"

#include "app_dialogs.h"
#include "app_hooks.h"
#include "app_ui.h"
#include "backgrounds.h"
#include "devctl_client.h"
#include "key_client.h"
#include "diopter.h"
#include "fpga_path.h"
#include "lang.h"
#include "menu_list.h"
#include "menu_rows.h"
#include "nav.h"
#include "page_table.h"
#include "player_display.h"
#include "player_launch.h"
#include "settings.h"
#include "tab_bar.h"
#include "thumbnails.h"
#include "video_list.h"

#include <cstdio>

static struct {
    int state = WALLPAPER;
    bool inited = false;
    bool diopter_created = false;
    int state_before_diopter = WALLPAPER;
    key_test_cb_t key_test_cb = nullptr;
    bool menu_visible = false;
    lv_timer_t *refresh_timer = nullptr;
} app;

#define APP_REFRESH_MS 2000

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
    const nav_t *nav = nav_get();
    return nav->state == SUB_MENU && nav->main == TAB_VIDEO;
}

bool app_menu_on_screen()
{
    return app.state == MENU && !player_display_waiting();
}

bool app_shows_video_tab()
{
    const nav_t *nav = nav_get();
    return app_menu_on_screen() && nav->main == TAB_VIDEO && (nav->state == MAIN_MENU || nav->state == SUB_MENU);
}

// ---- the menu's layers and the value-refresh timer ----------------------------------

static void refresh_timer_cb(lv_timer_t *)
{
    const nav_t *nav = nav_get();
    if (nav->state != MAIN_MENU && nav->state != SUB_MENU)
        return;
    list_values_refresh(nav->main);
    if (nav->main == TAB_VIDEO && video_list_rescan() == 1)
        menu_refresh();
}

void refresh_timer_start()
{
    if (app.refresh_timer)
        lv_timer_resume(app.refresh_timer);
    else
        app.refresh_timer = lv_timer_create(refresh_timer_cb, APP_REFRESH_MS, nullptr);
}

void refresh_timer_pause()
{
    if (app.refresh_timer)
        lv_timer_pause(app.refresh_timer);
}

static void refresh_timer_delete()
{
    if (app.refresh_timer) {
        lv_timer_del(app.refresh_timer);
        app.refresh_timer = nullptr;
    }
}

static void obj_show(lv_obj_t *obj, bool show)
{
    if (!obj)
        return;
    if (show)
        lv_obj_clear_flag(obj, LV_OBJ_FLAG_HIDDEN);
    else
        lv_obj_add_flag(obj, LV_OBJ_FLAG_HIDDEN);
}

// The border frame and the menu panel; the wallpaper under them stays, since wallpaper
// mode shows it.
static void menu_layers_show(bool show)
{
    obj_show(bg_border_layer(), show);
    obj_show(app_menu_panel(), show);
}

// The Video tab's previews are made and shown only while the menu shows that tab.
static void thumbs_resume_on_video_tab()
{
    if (app_shows_video_tab())
        video_thumbs_resume();
}

void hide_menu()
{
    printf("[APP] hide_menu\n");
    refresh_timer_delete();
    video_thumbs_pause();
    list_indicators_suppress();
    menu_layers_show(false);
    obj_show(app_page_container(), false);
}

void show_menu()
{
    printf("[APP] show_menu\n");
    list_indicators_allow();
    menu_layers_show(true);
    obj_show(app_page_container(), false);
    nav_get()->state = MAIN_MENU;
    refresh_timer_start();
    thumbs_resume_on_video_tab();
    menu_refresh();
}

void menu_refresh()
{
    nav_t *nav = nav_get();
    if (nav->main == TAB_VIDEO)
        video_list_sync();
    bool out_of_idle = nav->state != IDLE;
    if (app.menu_visible != out_of_idle) {
        if (!out_of_idle) {
            app.menu_visible = false;
            app_request_exit();
            return;
        }
        if (app.diopter_created)
            diopter_hide();
        obj_show(app_menu_panel(), true);
        refresh_timer_start();
        app.menu_visible = true;
    }
    tab_bar_draw(nav->main);
    list_draw(nav->main, nav->sub, nav->state == SUB_MENU, app_menu_on_screen());
}

void app_hide_menu_layers()
{
    obj_show(app_menu_panel(), false);
    obj_show(app_page_container(), false);
    refresh_timer_pause();
}

void app_show_page_container()
{
    obj_show(app_page_container(), true);
}

void app_close_open_page()
{
    if (app.inited && nav_get()->state == PAGE)
        app_close_page();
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

// What the shell and the pages call in the app.
static const app_hooks_t app_shell_hooks = {menu_refresh, refresh_timer_start, key_event_cb};
static const page_host_t app_page_host = {app_hide_menu_layers, app_show_page_container, set_key_test_cb,
                                          key_socket_close, force_reconnect};

void enter_menu()
{
    printf("[MAIN] enter_menu (inited=%d)\n", app.inited ? 1 : 0);
    if (app.diopter_created)
        diopter_hide();
    fpga_on_menu();
    app.state = MENU; // before the menu is drawn, so that the Video tab's previews run
    if (app.inited) {
        show_menu();
    } else {
        settings_load();
        lang_set(settings_get()->language);
        int brightness = settings_get()->brightness;
        devctl_set_brightness(brightness);
        printf("[MAIN] Applied saved brightness: %d%%\n", brightness);
        app_hooks_set(&app_shell_hooks);
        page_host_set(&app_page_host);
        page_table_fill();
        app_init();
        diopter_init(lv_scr_act());
        app.diopter_created = true;
        app.inited = true;
    }
}

// The toast and the delete dialog belong to the menu: a screen that replaces it takes
// them along, since their keys only reach them in the menu.
static void app_overlays_dismiss()
{
    sd_toast_dismiss();
    del_dialog_dismiss();
}

void enter_wallpaper()
{
    printf("[MAIN] enter_wallpaper (from %d)\n", app.state);
    app_overlays_dismiss();
    if (app.state == MENU && app.inited)
        hide_menu();
    else if (app.state == DIOPTER && app.diopter_created)
        diopter_hide();
    app.state = WALLPAPER;
    fpga_on_wallpaper();
}

void app_enter_diopter()
{
    app_overlays_dismiss();
    if (app.state == MENU)
        video_thumbs_pause(); // the menu stays underneath, unseen
    app.state_before_diopter = app.state;
    if (!app.diopter_created) {
        diopter_init(lv_scr_act());
        app.diopter_created = true;
    }
    fpga_on_diopter();
    app.state = DIOPTER;
    diopter_show();
}

void app_request_exit()
{
    if (app.state == DIOPTER && app.state_before_diopter == MENU && app.inited) {
        printf("[MAIN] app_request_exit: DIOPTER -> MENU (restore source)\n");
        diopter_hide();
        fpga_on_menu();
        app.state = MENU;
        thumbs_resume_on_video_tab();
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
    int eye = 0;
    bool up = false;
    switch (ev->key_id) {
    case KEY_LEFT_DOWN: eye = 0; up = false; break;
    case KEY_LEFT_UP: eye = 0; up = true; break;
    case KEY_RIGHT_DOWN: eye = 1; up = false; break;
    case KEY_RIGHT_UP: eye = 1; up = true; break;
    case KEY_OK:
    case KEY_BACK:
        if (ev->state == KEY_STATE_RELEASED && ev->press_type == PRESS_SHORT) {
            printf("[DIOPTER] exit key pressed\n");
            app_request_exit();
        }
        return;
    default: return;
    }
    if (ev->state != KEY_STATE_PRESSED)
        return;
    printf("[DIOPTER] key -> %s eye %s (state=%d)\n", eye ? "R" : "L", up ? "+" : "-", ev->state);
    motor_request(eye, up);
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

// ---- LVGL keys into the menu ------------------------------------------------------

static void app_open_page(const menu_page_t *page)
{
    refresh_timer_pause();
    list_indicators_suppress();
    obj_show(app_menu_panel(), false);
    obj_show(app_page_container(), true);
    nav_open_page(page, app_page_container());
}

// ENTER on a row of the list; false when the navigation takes the key.
static bool app_enter_row(const nav_t *nav, bool keypad)
{
    if (nav->main == TAB_VIDEO) {
        const char *path = video_path(nav->sub);
        printf("[NAV] ENTER: play video[%d] = %s\n", (int)nav->sub, path ? path : "(null)");
        if (!path) {
            if (keypad)
                printf("[APP] no video at index %d\n", (int)nav->sub);
            return true;
        }
        launch_dvr_player(path);
        return true;
    }
    if (nav->main == TAB_SYSTEM) {
        int32_t phys = system_row_physical(nav->sub);
        if (phys == 0) {
            printf("[NAV] ENTER: toggle remote switch\n");
            toggle_remote();
            return true;
        }
        if (const menu_page_t *page = page_table_get(nav->main, phys)) {
            printf("[NAV] ENTER: open page main[3] phys[%d]\n", (int)phys);
            app_open_page(page);
        }
        return true;
    }
    if (nav->main == TAB_RECORD && nav->sub == 1) {
        printf("[NAV] ENTER: toggle auto-record\n");
        toggle_auto_record();
        return true;
    }
    if (nav->main == TAB_VTX && nav->sub == 3) {
        printf("[NAV] ENTER: toggle 3D\n");
        toggle_3d();
        return true;
    }
    if (const menu_page_t *page = page_table_get(nav->main, nav->sub)) {
        printf("[NAV] ENTER: open page main[%d] sub[%d]\n", (int)nav->main, (int)nav->sub);
        app_open_page(page);
        return true;
    }
    return false;
}

static void app_route_key(uint32_t key, bool keypad)
{
    if (sd_toast_open()) {
        if (key == LV_KEY_ESC)
            sd_toast_dismiss();
        return;
    }
    if (del_dialog_open()) {
        del_dialog_key(key);
        return;
    }
    if (!app.inited)
        return; // the navigation exists once the menu is built at the first OK
    const nav_t *nav = nav_get();
    if (nav->state == SUB_MENU) {
        if (key == LV_KEY_BACKSPACE) {
            if (nav->main == TAB_VIDEO && video_count() > 0) {
                printf("[APP] BACKSPACE on video[%d] -> show delete dialog\n", (int)nav->sub);
                del_dialog_show(nav->sub);
            }
            return;
        }
        if (key == LV_KEY_ENTER && app_enter_row(nav, keypad))
            return;
    }
    nav_handle_key(key);
}

void app_inject_key(uint32_t key)
{
    printf("[APP] app_inject_key: key=%u\n", key);
    app_route_key(key, false);
}

void key_event_cb(lv_event_t *e)
{
    if (lv_event_get_code(e) != LV_EVENT_KEY)
        return;
    uint32_t key = lv_event_get_key(e);
    printf("[APP] key_event_cb: key=%u\n", key);
    app_route_key(key, true);
}
