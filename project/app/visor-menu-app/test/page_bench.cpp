// Board and screen of the settings pages' tests.
#include "page_bench.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fonts.h"
#include "lang.h"
#include "menu_display.h"
#include "nav.h"
#include "styles.h"
#include "testkit.h"
#include "ui_scale.h"

// Drives the settings pages on a simulated board and an LVGL test display, and keeps what they
// print for the tests to read. The one static record here carries the state between calls:
// page_bench_start fills in the processes, page_bench_screen_start the display and container, and
// opening, keying or running timers appends captured stdout to the log. The board must be up
// before a page that talks to the module opens, and a container must exist before any page does.
// Being static, the record starts zeroed, so the pid checks read 0 as not started.
static struct {
    pid_t sim;
    pid_t daemon;
    bool display;
    lv_coord_t w, h; // the display's size
    lv_obj_t *container;
    std::string log; // the pages' lines not yet taken
} page_bench;

static std::atomic<bool> page_bench_threads_refused{false};

void page_bench_refuse_threads(bool refuse) { page_bench_threads_refused = refuse; }

// Takes the place of the library's for the whole test program.
extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*body)(void *),
                              void *arg) noexcept
{
    // pthread_create reports failure by its return value, not through errno.
    if (page_bench_threads_refused)
        return EAGAIN;
    using create_fn = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
    // RTLD_NEXT finds the library's definition behind this one; a plain call by name would come
    // back here without end. The lookup runs once, at the first call that is let through.
    static create_fn real = reinterpret_cast<create_fn>(dlsym(RTLD_NEXT, "pthread_create"));
    return real(thread, attr, body, arg);
}

// Only the pages' own calls are captured, so test failures still print.
static void page_bench_capture_end()
{
    // Text still in stdio's buffer has to reach the capture before it is read. GoogleTest allows
    // one stdout capture at a time, so each CaptureStdout below is paired with this call.
    fflush(stdout);
    page_bench.log += testing::internal::GetCapturedStdout();
}

int page_bench_start()
{
    if (page_bench.daemon > 0)
        return 0;
    page_bench.sim = tk_start_peer({"k4x7_sim"}, "/dev/ttyS5", "/var/log/k4x7_sim.out");
    if (page_bench.sim <= 0)
        return -1;
    // The wait starts at the log's present end, so a listening line from an earlier daemon cannot
    // satisfy it.
    size_t mark = tk_read_file("/var/log/messages").size();
    page_bench.daemon = tk_start({"vq_devctl", "-d", "/dev/ttyS5"}, "/var/log/vq_devctl.out");
    if (page_bench.daemon <= 0 ||
        !tk_wait_text("/var/log/messages", "server listening on /tmp/vq_devctl.sock", TK_WAIT_MS, mark))
        return -1;
    return 0;
}

void page_bench_stop()
{
    if (page_bench.daemon > 0)
        tk_stop(page_bench.daemon);
    if (page_bench.sim > 0)
        tk_stop(page_bench.sim);
    page_bench.daemon = page_bench.sim = -1;
    if (page_bench.display)
        menu_display_stop();
    page_bench.display = false;
}

void page_bench_screen_start(lv_coord_t w, lv_coord_t h)
{
    // One display while the size stays: the fonts load once per display and live with it.
    if (page_bench.display && (page_bench.w != w || page_bench.h != h)) {
        menu_display_stop();
        page_bench.display = false;
    }
    if (!page_bench.display) {
        menu_display_start(w, h);
        page_bench.display = true;
        page_bench.w = w;
        page_bench.h = h;
    }
    lang_set(LANG_EN);
    fonts_load();
    fonts_select(ui_scale_get().font_tier);
    styles_build();
    // A file saved by an earlier test would otherwise be loaded as this test's settings.
    unlink(PAGE_BENCH_SETTINGS);
    settings_load();
    unlink(PAGE_BENCH_SETTINGS); // written by the load; a page's save makes it again
    nav_init();
    nav_get()->state = SUB_MENU;
    page_bench.container = lv_obj_create(lv_scr_act());
    // Without the theme's padding and border the page gets the full 900 x 500.
    lv_obj_remove_style_all(page_bench.container);
    lv_obj_set_size(page_bench.container, 900, 500);
    lv_obj_align(page_bench.container, LV_ALIGN_CENTER, 0, 0);
}

void page_bench_screen_stop()
{
    // A page the test left open is closed while its objects still exist; deleting the container
    // deletes its children too. The display stays for the next test.
    if (nav_get()->current_page)
        nav_close_page();
    lv_obj_del(page_bench.container);
    page_bench.container = nullptr;
}

lv_obj_t *page_bench_container() { return page_bench.container; }

void page_bench_language(int32_t lang)
{
    lang_set(lang);
    fonts_select(ui_scale_get().font_tier);
    styles_build();
}

lv_obj_t *page_bench_open(const menu_page_t *page)
{
    page_bench.log.clear();
    testing::internal::CaptureStdout();
    lv_obj_t *root = nav_open_page(page, page_bench.container);
    // LVGL lays out lazily; doing it here gives tests final coordinates and scroll positions
    // without running timers.
    lv_obj_update_layout(lv_scr_act());
    page_bench_capture_end();
    return root;
}

void page_bench_keys(const char *keys)
{
    testing::internal::CaptureStdout();
    // "DDE" moves down twice and then enters. Letters other than U, D, L, R and E count as escape,
    // and an empty string presses nothing.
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
    page_bench_capture_end();
}

void page_bench_run(uint32_t ms)
{
    testing::internal::CaptureStdout();
    lv_test_run(ms);
    page_bench_capture_end();
}

std::string page_bench_log()
{
    std::string log;
    // The swap empties the stored log, so the next call returns newer lines only.
    log.swap(page_bench.log);
    return log;
}

bool page_bench_page_open() { return nav_get()->current_page != nullptr; }

void page_bench_container_clean()
{
    lv_obj_clean(page_bench.container);
}

bool page_bench_saved(menu_settings_t *s)
{
    if (access(PAGE_BENCH_SETTINGS, F_OK) != 0)
        return false;
    // Defaults go in first, so the parse does not start from the caller's uninitialised struct.
    // Without a file s is left as it was.
    settings_defaults(s);
    settings_parse(tk_read_file(PAGE_BENCH_SETTINGS).c_str(), s);
    return true;
}

lv_obj_t *page_bench_row(const char *text)
{
    lv_obj_t *label = lv_test_find_by_text(page_bench.container, text);
    return label ? lv_obj_get_parent(label) : nullptr;
}

bool page_bench_row_selected(lv_obj_t *row)
{
    // The selected style's horizontal gradient tells the two row styles apart.
    return row && lv_obj_get_style_bg_grad_dir(row, 0) == LV_GRAD_DIR_HOR;
}

std::string page_bench_row_image(lv_obj_t *row)
{
    for (uint32_t i = 0; row && i < lv_obj_get_child_cnt(row); i++) {
        lv_obj_t *child = lv_obj_get_child(row, (int32_t)i);
        if (lv_obj_check_type(child, &lv_img_class))
            return (const char *)lv_img_get_src(child);
    }
    return "";
}

int page_bench_visible_lines()
{
    int n = 0;
    lv_obj_t *scr = lv_scr_act();
    for (uint32_t i = 0; i < lv_obj_get_child_cnt(scr); i++) {
        lv_obj_t *child = lv_obj_get_child(scr, (int32_t)i);
        // Only direct children of the screen count, not lines inside the container. A shown scroll
        // hint adds two, so both hints together give 4.
        if (lv_obj_check_type(child, &lv_line_class) && !lv_obj_has_flag(child, LV_OBJ_FLAG_HIDDEN))
            n++;
    }
    return n;
}
