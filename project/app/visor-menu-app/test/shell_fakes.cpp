// Stand-ins for the app states' entry points that the shell calls: they count the calls,
// and menu_refresh redraws the tab bar and the list from the navigation as the app does.
#include "shell_fakes.h"

#include "app_ui.h"
#include "menu_list.h"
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
