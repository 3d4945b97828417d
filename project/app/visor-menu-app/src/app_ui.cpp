// The menu UI: the objects app_init builds once per run and the close of a page back
// to the list.
#include "app_ui.h"

#include <cstdio>

#include "nav.h"

static struct {
    lv_obj_t *screen;
    lv_obj_t *panel;
    lv_obj_t *page_container;
} app_ui;

lv_obj_t *app_menu_screen() { return app_ui.screen; }
lv_obj_t *app_menu_panel() { return app_ui.panel; }
lv_obj_t *app_page_container() { return app_ui.page_container; }

void app_init() {}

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
    refresh_timer_start();
    menu_refresh();
}
