// Menu navigation: the navigation record and its key state machine (IDLE, MAIN_MENU,
// SUB_MENU, PAGE), the opening and closing of pages and the "[NAV]" log line.
#include "nav.h"

#include <cstdio>

#include "menu_rows.h"
#include "video_list.h"

// Turns keys into moves through the four states on one shared record, which nav_get also hands out
// for others to change. In the menu states a change is logged and then passed to refresh_cb for
// redrawing; in PAGE the open page gets the keys instead. Opening and closing a page only logs, so
// the caller has to redraw. nav_init comes first, and the callback is set after it.
static nav_t nav;

nav_t *nav_get() { return &nav; }

// Clears the callback, so nav_set_refresh_cb must follow. The System count depends on the
// settings, which have to be available by now.
void nav_init()
{
    nav.state = IDLE;
    nav.main = 0;
    nav.sub = 0;
    nav.tab_count = TAB_COUNT;
    nav.row_counts[TAB_VTX] = fixed_row_count(TAB_VTX);
    nav.row_counts[TAB_RECORD] = fixed_row_count(TAB_RECORD);
    // A starting value: nav_move_row wraps on this number and not on video_count, so it must be
    // kept in step with the video list.
    nav.row_counts[TAB_VIDEO] = 4;
    nav.row_counts[TAB_SYSTEM] = system_row_count();
    nav.current_page = nullptr;
    nav.refresh_cb = nullptr;
}

void nav_set_refresh_cb(void (*cb)()) { nav.refresh_cb = cb; }

const char *nav_state_name(int32_t state)
{
    static const char *const NAMES[] = {"IDLE", "MAIN_MENU", "SUB_MENU", "PAGE"};
    return state >= IDLE && state <= PAGE ? NAMES[state] : "?";
}

void nav_log(const char *action)
{
    const char *row = "";
    // The row name stays empty for Video, which has no fixed names, and for a selection outside
    // the tab's rows.
    if (nav.main != TAB_VIDEO && nav.main >= 0 && nav.main < TAB_COUNT && nav.sub >= 0 &&
        nav.sub < nav.row_counts[nav.main])
        row = row_name(nav.main, nav.main == TAB_SYSTEM ? system_row_physical(nav.sub) : nav.sub);
    printf("[NAV] %s -> state=%s main[%d]=%s sub[%d]=%s\n", action, nav_state_name(nav.state), (int)nav.main,
           tab_name(nav.main), (int)nav.sub, row);
}

static void nav_changed(const char *action)
{
    nav_log(action);
    if (nav.refresh_cb)
        nav.refresh_cb();
}

static void nav_move_tab(int32_t step)
{
    // Adding tab_count keeps the remainder from going negative: from tab 0 a step of -1 gives (0 -
    // 1 + 4) % 4 = 3.
    nav.main = (nav.main + step + nav.tab_count) % nav.tab_count;
    nav.sub = 0;
}

// Video rows wrap around; the others stop at the ends. False when nothing moved.
static bool nav_move_row(int32_t step)
{
    int32_t count = nav.row_counts[nav.main];
    if (count <= 0)
        return false;
    int32_t next = nav.sub + step;
    // With 5 videos, down from row 4 gives 5 % 5 = 0 and up from row 0 gives 4.
    if (nav.main == TAB_VIDEO)
        next = (next + count) % count;
    else if (next < 0 || next >= count)
        return false;
    // A single video wraps onto itself, which is reported as no move to save a redraw.
    if (next == nav.sub)
        return false;
    nav.sub = next;
    return true;
}

static void nav_enter_sub(const char *action)
{
    // An empty Video tab has no row to select, so the key is ignored and the state stays
    // MAIN_MENU.
    if (nav.main == TAB_VIDEO && video_count() == 0)
        return;
    nav.state = SUB_MENU;
    nav_changed(action);
}

void nav_handle_key(uint32_t key)
{
    // Checked before anything else, so ESC does not leave a page by itself; the page decides when
    // to close.
    if (nav.state == PAGE) {
        if (nav.current_page && nav.current_page->on_key)
            nav.current_page->on_key(key);
        return;
    }
    switch (key) {
    case LV_KEY_ENTER:
        if (nav.state == IDLE) {
            nav.state = MAIN_MENU;
            nav_changed("ENTER->MAIN");
        } else if (nav.state == MAIN_MENU) {
            nav_enter_sub("ENTER->SUB");
        }
        break;
    case LV_KEY_RIGHT:
        if (nav.state == MAIN_MENU)
            nav_enter_sub("RIGHT");
        break;
    case LV_KEY_LEFT:
        if (nav.state == SUB_MENU) {
            nav.state = MAIN_MENU;
            nav_changed("LEFT");
        }
        break;
    case LV_KEY_ESC:
        if (nav.state == MAIN_MENU) {
            nav.state = IDLE;
            nav_changed("ESC->EXIT");
        } else if (nav.state == SUB_MENU) {
            nav.state = MAIN_MENU;
            nav_changed("ESC->MAIN");
        }
        break;
    case LV_KEY_UP:
    case LV_KEY_DOWN: {
        int32_t step = key == LV_KEY_UP ? -1 : 1;
        const char *action = key == LV_KEY_UP ? "UP" : "DOWN";
        if (nav.state == SUB_MENU) {
            if (nav_move_row(step))
                nav_changed(action);
        } else {
            // Reached in both IDLE and MAIN_MENU, so the tab also changes while the menu is idle.
            nav_move_tab(step);
            nav_changed(action);
        }
        break;
    }
    default:
        break;
    }
}

lv_obj_t *nav_open_page(const menu_page_t *page, lv_obj_t *parent)
{
    // The record is updated before create runs, so code called from there already sees the PAGE
    // state. A missing page or create returns null but still leaves the state at PAGE.
    nav.current_page = page;
    nav.state = PAGE;
    nav_log("OPEN_PAGE");
    return page && page->create ? page->create(parent) : nullptr;
}

void nav_close_page()
{
    // destroy runs while the record still names the page. The selected tab and row are untouched,
    // so the list returns to the row that opened it.
    if (nav.current_page && nav.current_page->destroy)
        nav.current_page->destroy();
    nav.current_page = nullptr;
    nav.state = SUB_MENU;
    nav_log("CLOSE_PAGE");
}
