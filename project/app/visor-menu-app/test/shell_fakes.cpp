// Stand-ins for the app states' entry points that the shell calls: they count the calls,
// and menu_refresh redraws the tab bar and the list from the navigation as the app does.
#include "shell_fakes.h"

#include "app_hooks.h"
#include "app_ui.h"
#include "menu_list.h"
#include "page_host.h"
#include "nav.h"
#include "tab_bar.h"
#include "video_list.h"

shell_fake_counts_t shell_fakes;

void menu_refresh()
{
    shell_fakes.menu_refresh++;
    const nav_t *nav = nav_get();
    if (nav->main == TAB_VIDEO)
        video_list_sync();
    tab_bar_draw(nav->main);
    list_draw(nav->main, nav->sub, nav->state == SUB_MENU);
}

void refresh_timer_start() { shell_fakes.refresh_timer_start++; }
void key_event_cb(lv_event_t *) { shell_fakes.key_event++; }

// The MMI page's calls into the app.
static void set_key_test_cb(key_test_cb_t cb) { shell_fakes.key_test_cb = cb; }
static void app_hide_menu_layers() { shell_fakes.hide_menu_layers++; }
static void app_show_page_container() { shell_fakes.show_page_container++; }
static void key_socket_close() { shell_fakes.key_socket_close++; }
static void force_reconnect() { shell_fakes.force_reconnect++; }

// Installed before any test runs, as the app installs its own before app_init.
static const app_hooks_t shell_fake_hooks = {menu_refresh, refresh_timer_start, key_event_cb};
static const page_host_t shell_fake_host = {app_hide_menu_layers, app_show_page_container, set_key_test_cb,
                                            key_socket_close, force_reconnect};
static const bool shell_fakes_installed = (app_hooks_set(&shell_fake_hooks), page_host_set(&shell_fake_host), true);
