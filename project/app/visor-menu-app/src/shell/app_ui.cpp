// The menu UI: app_init builds the menu screen's objects once per run (background
// layers, menu panel with tab bar and list, separators, page container, key group), and
// app_close_page returns from a page to the list.
#include "app_ui.h"

#include <cstdio>

#include "app_hooks.h"
#include "backgrounds.h"
#include "disp_port.h"
#include "fonts.h"
#include "menu_list.h"
#include "nav.h"
#include "styles.h"
#include "tab_bar.h"
#include "ui_scale.h"
#include "video_list.h"

static struct {
    lv_obj_t *screen;
    lv_obj_t *panel;
    lv_obj_t *page_container;
    lv_group_t *group;
} app_ui;

lv_obj_t *app_menu_screen() { return app_ui.screen; }
lv_obj_t *app_menu_panel() { return app_ui.panel; }
lv_obj_t *app_page_container() { return app_ui.page_container; }

static lv_obj_t *menu_panel_build(lv_obj_t *screen)
{
    printf("[APP] Menu: %dx%d, offset: %d,%d\n", MENU_PANEL_W, MENU_PANEL_H, 0, MENU_PANEL_Y_OFS);
    lv_obj_t *panel = lv_obj_create(screen);
    lv_obj_remove_style_all(panel);
    lv_obj_set_size(panel, MENU_PANEL_W, MENU_PANEL_H);
    lv_obj_align(panel, LV_ALIGN_CENTER, 0, MENU_PANEL_Y_OFS);
    lv_obj_set_style_bg_color(panel, lv_color_hex(0x0F0F23), 0);
    lv_obj_set_style_bg_opa(panel, 102, 0);
    lv_obj_set_flex_flow(panel, LV_FLEX_FLOW_ROW);
    lv_obj_set_style_pad_row(panel, 0, 0);
    lv_obj_set_style_pad_column(panel, 0, 0);
    lv_obj_clear_flag(panel, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_set_style_border_color(panel, lv_color_hex(0xE8A5FF), 0);
    lv_obj_set_style_border_opa(panel, 153, 0);
    lv_obj_set_style_border_width(panel, 2, 0);
    return panel;
}

static lv_obj_t *page_container_build(lv_obj_t *screen)
{
    lv_obj_t *pc = lv_obj_create(screen);
    lv_obj_remove_style_all(pc);
    lv_obj_set_size(pc, MENU_PANEL_W, MENU_PANEL_H);
    lv_obj_align(pc, LV_ALIGN_CENTER, 0, MENU_PANEL_Y_OFS);
    lv_obj_clear_flag(pc, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_add_flag(pc, LV_OBJ_FLAG_HIDDEN);
    return pc;
}

static void keypad_bind(lv_obj_t *screen)
{
    app_ui.group = lv_group_create();
    lv_group_add_obj(app_ui.group, screen);
    lv_obj_add_event_cb(screen, app_hooks()->key_event_cb, LV_EVENT_KEY, nullptr);
    lv_indev_t *keypad = lv_port_indev_get_keypad();
    if (keypad) {
        lv_indev_set_group(keypad, app_ui.group);
        printf("[APP] Keypad indev bound to group\n");
    } else {
        printf("[APP] WARNING: no keypad indev found!\n");
    }
}

void app_init()
{
    printf("[APP] Starting app_init...\n");
    ui_scale_init();
    fonts_load();
    fonts_select(ui_scale_get().font_tier);
    styles_build();

    nav_init();
    video_list_rescan();
    nav_set_refresh_cb(app_hooks()->menu_refresh);

    lv_obj_t *screen = lv_scr_act();
    app_ui.screen = screen;
    printf("[APP] Got screen: %p\n", (void *)screen);
    lv_obj_add_style(screen, &styles()->style_screen, 0);
    lv_obj_clear_flag(screen, LV_OBJ_FLAG_SCROLLABLE);
    if (!bg_border_layer()) {
        bg_create_layers(screen);
        printf("[APP] Three-layer background system initialized\n");
    }

    app_ui.panel = menu_panel_build(screen);
    tab_bar_build(app_ui.panel);
    list_build(app_ui.panel);
    list_separators_build(app_ui.panel);
    app_ui.page_container = page_container_build(screen);
    keypad_bind(screen);

    nav_get()->state = MAIN_MENU;
    nav_log("APP_INIT");
    app_hooks()->menu_refresh();

    printf("[APP] app_init complete (starting in MAIN_MENU), forcing screen refresh...\n");
    lv_obj_invalidate(screen);
    lv_refr_now(nullptr);
    printf("[APP] Screen refresh triggered\n");
}

void app_close_page()
{
    const nav_t *nav = nav_get();
    printf("[NAV] closing page -> back to SUB_MENU main[%d] sub[%d]\n", (int)nav->main, (int)nav->sub);
    nav_close_page();
    if (app_ui.page_container) {
        lv_obj_clean(app_ui.page_container);
        lv_obj_add_flag(app_ui.page_container, LV_OBJ_FLAG_HIDDEN);
    }
    if (app_ui.panel)
        lv_obj_clear_flag(app_ui.panel, LV_OBJ_FLAG_HIDDEN);
    list_indicators_allow();
    app_hooks()->refresh_timer_start();
    app_hooks()->menu_refresh();
}
