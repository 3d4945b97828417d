// Format SD card page: the card's capacity, a confirmation, then the format worker
// polled every 200 ms; the result stays on screen for 1500 ms before the page closes.
#include <cstdio>

#include "app_ui.h"
#include "fonts.h"
#include "lang.h"
#include "page_blocks.h"
#include "page_format_worker.h"
#include "pages.h"
#include "ui_scale.h"

enum { FORMAT_VIEW_MAIN = 0, FORMAT_VIEW_CONFIRM = 1, FORMAT_VIEW_RUNNING = 2, FORMAT_VIEW_DONE = 3 };
enum {
    TXT_FORMAT_TITLE = 52, TXT_CAPACITY = 53, TXT_FORMAT = 56, TXT_WARNING = 57, TXT_ERASE_ALL = 58,
    TXT_FORMATTING = 59, TXT_NO_CARD = 60, TXT_NOT_MOUNTED = 61, TXT_FORMAT_DONE = 62, TXT_FORMAT_FAILED = 63,
    TXT_OK = 71, TXT_CANCEL = 72,
};

#define FORMAT_POLL_MS 200
#define FORMAT_RESULT_MS 1500
#define FORMAT_FIRST_ROW 2 // rows 0 and 1 of a view are not selectable
#define FORMAT_ROW_COUNT 4
#define FORMAT_GB (1024.0 * 1024.0 * 1024.0)

struct page_format_t {
    sdcard_ctrl_t sd_ctrl;
    int32_t view;
    int32_t main_sel;
    int32_t confirm_sel;
    bool job_started; // this page's format got a worker; else its result is a failure
    lv_timer_t *poll_timer;
    lv_timer_t *close_timer;
    char capacity_text[64];
    lv_obj_t *root;
    lv_obj_t *views[3]; // main, confirm, running
    lv_obj_t *main_rows[FORMAT_ROW_COUNT];
    lv_obj_t *confirm_rows[FORMAT_ROW_COUNT];
    lv_obj_t *capacity_label;
    lv_obj_t *running_label;
    gradient_label_t labels[12];
    int32_t label_count;
};
static page_format_t page_format;

static gradient_label_t *format_holder() { return &page_format.labels[page_format.label_count++]; }

static void refresh_capacity()
{
    sdcard_ctrl_t *sd = &page_format.sd_ctrl;
    int state = sdcard_get_state(sd);
    format_log("refresh_capacity: state=%d, is_mounted=%d, is_present=%d, mount_point=%s", state, (int)sd->is_mounted,
               (int)sd->is_present, sd->mount_point);
    char *text = page_format.capacity_text;
    size_t size = sizeof page_format.capacity_text;
    sdcard_capacity_t cap{};
    if (state != SDCARD_STATE_MOUNTED) {
        snprintf(text, size, "%s", lang_text(state == SDCARD_STATE_INSERTED ? TXT_NOT_MOUNTED : TXT_NO_CARD));
    } else if (sdcard_get_capacity(sd, &cap) != 0) {
        format_log("sdcard_get_capacity failed");
        snprintf(text, size, "--");
    } else {
        format_log("capacity: total_bytes=%llu, free_bytes=%llu, used_bytes=%llu, block_size=%lu, total_blocks=%llu, "
                   "free_blocks=%llu",
                   (unsigned long long)cap.total_bytes, (unsigned long long)cap.free_bytes,
                   (unsigned long long)cap.used_bytes, (unsigned long)cap.block_size,
                   (unsigned long long)cap.total_blocks, (unsigned long long)cap.free_blocks);
        double total = (double)cap.total_bytes / FORMAT_GB, free_gb = (double)cap.free_bytes / FORMAT_GB;
        format_log("display: %.1fGB / %.1fGB free", total, free_gb);
        format_capacity_text(text, size, cap.total_bytes, cap.free_bytes);
    }
    if (page_format.capacity_label)
        lv_label_set_text(page_format.capacity_label, text);
}

static void format_repaint(lv_obj_t *const rows[], int32_t selected)
{
    page_rows_restyle(rows + FORMAT_FIRST_ROW, FORMAT_ROW_COUNT - FORMAT_FIRST_ROW, selected - FORMAT_FIRST_ROW);
}

static void format_set_view(int32_t view)
{
    page_format.view = view;
    for (lv_obj_t *v : page_format.views)
        lv_obj_add_flag(v, LV_OBJ_FLAG_HIDDEN);
    if (view == FORMAT_VIEW_CONFIRM) {
        lv_obj_clear_flag(page_format.views[1], LV_OBJ_FLAG_HIDDEN);
        page_format.confirm_sel = FORMAT_FIRST_ROW;
        format_repaint(page_format.confirm_rows, page_format.confirm_sel);
    } else if (view == FORMAT_VIEW_RUNNING) {
        lv_obj_clear_flag(page_format.views[2], LV_OBJ_FLAG_HIDDEN);
        lv_label_set_text(page_format.running_label, lang_text(TXT_FORMATTING));
    } else {
        lv_obj_clear_flag(page_format.views[0], LV_OBJ_FLAG_HIDDEN);
        page_format.main_sel = FORMAT_FIRST_ROW;
        format_repaint(page_format.main_rows, page_format.main_sel);
        refresh_capacity();
    }
}

static void format_close_cb(lv_timer_t *)
{
    page_format.close_timer = nullptr; // a one-shot timer: the library deletes it
    app_close_page();
}

static void format_poll_cb(lv_timer_t *)
{
    if (page_format.job_started && format_job_busy())
        return;
    lv_timer_del(page_format.poll_timer);
    page_format.poll_timer = nullptr;
    if (!page_format.job_started || format_job_result() != 0) {
        lv_label_set_text(page_format.running_label, lang_text(TXT_FORMAT_FAILED));
    } else {
        lv_label_set_text(page_format.running_label, lang_text(TXT_FORMAT_DONE));
        refresh_capacity();
    }
    page_format.view = FORMAT_VIEW_DONE;
    page_format.close_timer = lv_timer_create(format_close_cb, FORMAT_RESULT_MS, nullptr);
    lv_timer_set_repeat_count(page_format.close_timer, 1);
}

static void format_start()
{
    printf("[NAV] format: ENTER -> confirmed, formatting...\n");
    format_set_view(FORMAT_VIEW_RUNNING);
    // A worker of an earlier opening may still run: then this format does not start.
    page_format.job_started = format_job_start(&page_format.sd_ctrl) == 0;
    page_format.poll_timer = lv_timer_create(format_poll_cb, FORMAT_POLL_MS, nullptr);
}

// UP or DOWN on a two-row selection (rows 2 and 3), logged and repainted even unchanged.
static void format_move(int32_t *sel, uint32_t key, lv_obj_t *const rows[], const char *what)
{
    if (key == LV_KEY_UP && *sel > FORMAT_FIRST_ROW)
        (*sel)--;
    if (key == LV_KEY_DOWN && *sel <= FORMAT_FIRST_ROW)
        (*sel)++;
    printf("[NAV] format: %s select[%d]\n", what, (int)*sel);
    format_repaint(rows, *sel);
}

static void format_on_key(uint32_t key)
{
    if (page_format.view == FORMAT_VIEW_MAIN) {
        if (key == LV_KEY_UP || key == LV_KEY_DOWN) {
            format_move(&page_format.main_sel, key, page_format.main_rows, "main");
        } else if (key == LV_KEY_ENTER && page_format.main_sel == FORMAT_FIRST_ROW) {
            printf("[NAV] format: ENTER -> start format confirm\n");
            int state = sdcard_get_state(&page_format.sd_ctrl);
            if (state == SDCARD_STATE_INSERTED || state == SDCARD_STATE_MOUNTED)
                format_set_view(FORMAT_VIEW_CONFIRM);
        } else if (key == LV_KEY_ENTER || key == LV_KEY_ESC) {
            app_close_page();
        }
    } else if (page_format.view == FORMAT_VIEW_CONFIRM) {
        if (key == LV_KEY_UP || key == LV_KEY_DOWN) {
            format_move(&page_format.confirm_sel, key, page_format.confirm_rows, "confirm");
        } else if (key == LV_KEY_ENTER && page_format.confirm_sel == FORMAT_FIRST_ROW) {
            format_start();
        } else if (key == LV_KEY_ENTER) {
            printf("[NAV] format: ENTER -> cancelled\n");
            format_set_view(FORMAT_VIEW_MAIN);
        } else if (key == LV_KEY_ESC) {
            format_set_view(FORMAT_VIEW_MAIN);
        }
    }
}

static lv_obj_t *format_create(lv_obj_t *parent)
{
    page_format = {};
    sdcard_init(&page_format.sd_ctrl);
    const font_slots_t *f = &fonts_slots();
    page_format.root = page_panel_create(parent);

    lv_obj_t *v = page_format.views[0] = page_view_create(page_format.root);
    lv_obj_t **r = page_format.main_rows;
    for (int i = 0; i < FORMAT_ROW_COUNT; i++)
        r[i] = page_row_create(v, lv_pct(25), i < FORMAT_ROW_COUNT - 1);
    page_row_text(format_holder(), r[0], lang_text(TXT_FORMAT_TITLE), true);
    page_row_text(format_holder(), r[1], lang_text(TXT_CAPACITY), false);
    page_format.capacity_label =
        gradient_label_create(format_holder(), r[1], "--", f->font_title, LV_ALIGN_RIGHT_MID, ui_px(-24), 0);
    page_row_text(format_holder(), r[2], lang_text(TXT_FORMAT), false);
    page_row_text(format_holder(), r[3], lang_text(TXT_CANCEL), false);

    v = page_format.views[1] = page_view_create(page_format.root);
    r = page_format.confirm_rows;
    for (int i = 0; i < FORMAT_ROW_COUNT; i++)
        r[i] = page_row_create(v, lv_pct(25), i < FORMAT_ROW_COUNT - 1);
    page_row_text(format_holder(), r[0], lang_text(TXT_WARNING), true);
    lv_obj_t *warn =
        gradient_label_create(format_holder(), r[1], lang_text(TXT_ERASE_ALL), f->font_medium, LV_ALIGN_CENTER, 0, 0);
    lv_obj_set_width(warn, lv_pct(90));
    lv_label_set_long_mode(warn, LV_LABEL_LONG_WRAP);
    lv_obj_set_style_text_align(warn, LV_TEXT_ALIGN_CENTER, 0);
    page_row_text(format_holder(), r[2], lang_text(TXT_OK), false);
    page_row_text(format_holder(), r[3], lang_text(TXT_CANCEL), false);

    v = page_format.views[2] = page_view_create(page_format.root);
    page_format.running_label =
        gradient_label_create(format_holder(), v, lang_text(TXT_FORMATTING), f->font_large, LV_ALIGN_CENTER, 0, 0);
    lv_obj_add_flag(page_format.running_label, LV_OBJ_FLAG_IGNORE_LAYOUT);

    format_set_view(FORMAT_VIEW_MAIN);
    return page_format.root;
}

// The worker keeps its own copy of the card record, so it may outlive the page.
static void format_destroy()
{
    if (page_format.poll_timer)
        lv_timer_del(page_format.poll_timer);
    if (page_format.close_timer)
        lv_timer_del(page_format.close_timer);
    page_format = {};
}

static const menu_page_t PAGE_FORMAT = {format_create, format_on_key, format_destroy};

const menu_page_t *page_format_get() { return &PAGE_FORMAT; }
