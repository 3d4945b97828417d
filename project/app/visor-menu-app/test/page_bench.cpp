// Board and screen of the settings pages' tests.
#include "page_bench.h"

#include <cstdio>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fonts.h"
#include "lang.h"
#include "menu_display.h"
#include "nav.h"
#include "styles.h"
#include "testkit.h"

static struct {
    pid_t sim;
    pid_t daemon;
    bool display;
    lv_obj_t *container;
    std::string log; // the pages' lines not yet taken
} pages1_board;

// Only the pages' own calls are captured, so test failures still print.
static void pages1_capture_end()
{
    fflush(stdout);
    pages1_board.log += testing::internal::GetCapturedStdout();
}

int pages1_board_start()
{
    if (pages1_board.daemon > 0)
        return 0;
    pages1_board.sim = tk_start({"k4x7_sim"}, "/var/log/k4x7_sim.out");
    if (pages1_board.sim <= 0 || !tk_wait_path("/dev/ttyS5"))
        return -1;
    size_t mark = tk_read_file("/var/log/messages").size();
    pages1_board.daemon = tk_start({"vq_devctl", "-d", "/dev/ttyS5"}, "/var/log/vq_devctl.out");
    if (pages1_board.daemon <= 0 ||
        !tk_wait_text("/var/log/messages", "server listening on /tmp/vq_devctl.sock", TK_WAIT_MS, mark))
        return -1;
    return 0;
}

void pages1_board_stop()
{
    if (pages1_board.daemon > 0)
        tk_stop(pages1_board.daemon);
    if (pages1_board.sim > 0)
        tk_stop(pages1_board.sim);
    pages1_board.daemon = pages1_board.sim = -1;
    if (pages1_board.display)
        menu_display_stop();
    pages1_board.display = false;
}

void pages1_screen_start()
{
    // One display for the whole program: the fonts load once per run and live with it.
    if (!pages1_board.display) {
        menu_display_start(1920, 1080);
        pages1_board.display = true;
    }
    lang_set(LANG_EN);
    fonts_load();
    fonts_select(2);
    styles_build();
    unlink(PAGES1_SETTINGS);
    settings_load();
    unlink(PAGES1_SETTINGS); // written by the load; a page's save makes it again
    nav_init();
    nav_get()->state = SUB_MENU;
    pages1_board.container = lv_obj_create(lv_scr_act());
    lv_obj_remove_style_all(pages1_board.container);
    lv_obj_set_size(pages1_board.container, 900, 500);
    lv_obj_set_pos(pages1_board.container, 510, 290);
}

void pages1_screen_stop()
{
    if (nav_get()->current_page)
        nav_close_page();
    lv_obj_del(pages1_board.container);
    pages1_board.container = nullptr;
}

lv_obj_t *pages1_container() { return pages1_board.container; }

lv_obj_t *pages1_open(const menu_page_t *page)
{
    pages1_board.log.clear();
    testing::internal::CaptureStdout();
    lv_obj_t *root = nav_open_page(page, pages1_board.container);
    lv_obj_update_layout(lv_scr_act());
    pages1_capture_end();
    return root;
}

void pages1_keys(const char *keys)
{
    testing::internal::CaptureStdout();
    for (const char *k = keys; *k; k++) {
        uint32_t key = *k == 'U'   ? LV_KEY_UP
                       : *k == 'D' ? LV_KEY_DOWN
                       : *k == 'L' ? LV_KEY_LEFT
                       : *k == 'R' ? LV_KEY_RIGHT
                       : *k == 'E' ? LV_KEY_ENTER
                                   : LV_KEY_ESC;
        nav_handle_key(key);
        lv_obj_update_layout(lv_scr_act());
    }
    pages1_capture_end();
}

void pages1_run(uint32_t ms)
{
    testing::internal::CaptureStdout();
    lv_test_run(ms);
    pages1_capture_end();
}

std::string pages1_log()
{
    std::string log;
    log.swap(pages1_board.log);
    return log;
}

bool pages1_page_open() { return nav_get()->current_page != nullptr; }

void pages1_container_clean()
{
    lv_obj_clean(pages1_board.container);
}

bool pages1_saved(menu_settings_t *s)
{
    if (access(PAGES1_SETTINGS, F_OK) != 0)
        return false;
    settings_defaults(s);
    settings_parse(tk_read_file(PAGES1_SETTINGS).c_str(), s);
    return true;
}

lv_obj_t *pages1_row(const char *text)
{
    lv_obj_t *label = lv_test_find_by_text(pages1_board.container, text);
    return label ? lv_obj_get_parent(label) : nullptr;
}

bool pages1_row_selected(lv_obj_t *row)
{
    // The selected style's horizontal gradient tells the two row styles apart.
    return row && lv_obj_get_style_bg_grad_dir(row, 0) == LV_GRAD_DIR_HOR;
}

std::string pages1_row_image(lv_obj_t *row)
{
    for (uint32_t i = 0; row && i < lv_obj_get_child_cnt(row); i++) {
        lv_obj_t *child = lv_obj_get_child(row, (int32_t)i);
        if (lv_obj_check_type(child, &lv_img_class))
            return (const char *)lv_img_get_src(child);
    }
    return "";
}

int pages1_visible_lines()
{
    int n = 0;
    lv_obj_t *scr = lv_scr_act();
    for (uint32_t i = 0; i < lv_obj_get_child_cnt(scr); i++) {
        lv_obj_t *child = lv_obj_get_child(scr, (int32_t)i);
        if (lv_obj_check_type(child, &lv_line_class) && !lv_obj_has_flag(child, LV_OBJ_FLAG_HIDDEN))
            n++;
    }
    return n;
}
