// Reset recording settings page: a confirmation (Cancel first), then the reset worker
// while a progress bar fills every 30 ms; 500 ms after bar and worker are done the page
// closes by itself.
#include <algorithm>
#include <cstdio>

#include "app_ui.h"
#include "fonts.h"
#include "lang.h"
#include "page_blocks.h"
#include "page_reset_worker.h"
#include "pages.h"
#include "styles.h"
#include "ui_scale.h"

enum { RESET_VIEW_MAIN = 0, RESET_VIEW_CONFIRM = 1, RESET_VIEW_RUNNING = 2, RESET_VIEW_DONE = 3 };
enum {
    TXT_RESET_TITLE = 64, TXT_RESET_RESTORE = 65, TXT_RESET = 66, TXT_RESET_ASK = 67, TXT_RESETTING = 68,
    TXT_OK = 71, TXT_CANCEL = 72,
};

#define RESET_TICK_MS 30
#define RESET_CLOSE_MS 500
#define RESET_STEP 3
#define RESET_FIRST_ROW 2 // the first selectable row of a view
#define RESET_CONFIRM_CANCEL 2
#define RESET_CONFIRM_OK 3
#define RESET_ROW_PAD 10 // above and below the restore row's lines when they outgrow the row

struct page_reset_t {
    int32_t view;
    int32_t main_sel;
    int32_t confirm_sel;
    int32_t progress;
    lv_timer_t *progress_timer;
    lv_timer_t *close_timer;
    lv_obj_t *root;
    lv_obj_t *views[3]; // main, confirm, running
    lv_obj_t *main_rows[3];
    lv_obj_t *confirm_rows[4];
    lv_obj_t *bar;
    lv_obj_t *percent_label;
    gradient_label_t labels[10];
    int32_t label_count;
};
static page_reset_t page_reset;

static gradient_label_t *reset_holder() { return &page_reset.labels[page_reset.label_count++]; }

static void reset_repaint()
{
    page_row_style(page_reset.main_rows[2], page_reset.main_sel == 2);
    page_rows_restyle(page_reset.confirm_rows + RESET_FIRST_ROW, 2, page_reset.confirm_sel - RESET_FIRST_ROW);
}

static void reset_set_view(int32_t view)
{
    page_reset.view = view;
    for (lv_obj_t *v : page_reset.views)
        lv_obj_add_flag(v, LV_OBJ_FLAG_HIDDEN);
    if (view == RESET_VIEW_CONFIRM) {
        lv_obj_clear_flag(page_reset.views[1], LV_OBJ_FLAG_HIDDEN);
        page_reset.confirm_sel = RESET_CONFIRM_CANCEL;
        reset_repaint();
    } else if (view == RESET_VIEW_RUNNING) {
        lv_obj_clear_flag(page_reset.views[2], LV_OBJ_FLAG_HIDDEN);
        page_reset.progress = 0;
        lv_bar_set_value(page_reset.bar, 0, LV_ANIM_OFF);
        lv_label_set_text(page_reset.percent_label, "0%");
    } else {
        lv_obj_clear_flag(page_reset.views[0], LV_OBJ_FLAG_HIDDEN);
        page_reset.main_sel = RESET_FIRST_ROW;
        reset_repaint();
    }
}

static void reset_close_cb(lv_timer_t *)
{
    page_reset.close_timer = nullptr; // a one-shot timer: the library deletes it
    app_close_page();
}

static void reset_progress_cb(lv_timer_t *)
{
    page_reset.progress = std::min(page_reset.progress + RESET_STEP, 100);
    lv_bar_set_value(page_reset.bar, page_reset.progress, LV_ANIM_OFF);
    lv_label_set_text_fmt(page_reset.percent_label, "%d%%", (int)page_reset.progress);
    if (page_reset.progress < 100 || reset_job_busy())
        return;
    lv_timer_del(page_reset.progress_timer);
    page_reset.progress_timer = nullptr;
    page_reset.view = RESET_VIEW_DONE;
    page_reset.close_timer = lv_timer_create(reset_close_cb, RESET_CLOSE_MS, nullptr);
    lv_timer_set_repeat_count(page_reset.close_timer, 1);
}

static void reset_start()
{
    printf("[NAV] reset: ENTER -> confirmed, resetting recording...\n");
    reset_set_view(RESET_VIEW_RUNNING);
    reset_job_start();
    page_reset.progress_timer = lv_timer_create(reset_progress_cb, RESET_TICK_MS, nullptr);
}

static void reset_on_key(uint32_t key)
{
    bool move = key == LV_KEY_UP || key == LV_KEY_DOWN;
    if (page_reset.view == RESET_VIEW_MAIN) {
        if (move) {
            // One selectable row: the selection never moves, but the move is logged.
            printf("[NAV] reset: main select[%d]\n", (int)page_reset.main_sel);
            reset_repaint();
        } else if (key == LV_KEY_ENTER && page_reset.main_sel == RESET_FIRST_ROW) {
            printf("[NAV] reset: ENTER -> confirm dialog\n");
            reset_set_view(RESET_VIEW_CONFIRM);
        } else if (key == LV_KEY_ESC) {
            app_close_page();
        }
    } else if (page_reset.view == RESET_VIEW_CONFIRM) {
        int32_t *sel = &page_reset.confirm_sel;
        if (move) {
            if (key == LV_KEY_UP && *sel > RESET_CONFIRM_CANCEL)
                (*sel)--;
            if (key == LV_KEY_DOWN && *sel <= RESET_CONFIRM_CANCEL)
                (*sel)++;
            printf("[NAV] reset: confirm select[%d]\n", (int)*sel);
            reset_repaint();
        } else if (key == LV_KEY_ENTER && *sel == RESET_CONFIRM_OK) {
            reset_start();
        } else if (key == LV_KEY_ENTER) {
            printf("[NAV] reset: ENTER -> cancel\n");
            reset_set_view(RESET_VIEW_MAIN);
        } else if (key == LV_KEY_ESC) {
            reset_set_view(RESET_VIEW_MAIN);
        }
    }
}

// The restore row's text keeps the row's margin on both sides, wraps between words
// when it is wider, and the row grows to hold its lines.
static void reset_row_fit(lv_obj_t *row, lv_obj_t *label)
{
    lv_obj_update_layout(page_reset.root);
    lv_coord_t margin = lv_obj_get_x(label);
    page_label_fit(label, lv_obj_get_content_width(row) - 2 * margin);
    lv_obj_update_layout(page_reset.root);
    lv_coord_t need = lv_obj_get_height(label) + 2 * ui_px(RESET_ROW_PAD);
    if (need > lv_obj_get_height(row))
        lv_obj_set_height(row, need);
}

static lv_obj_t *reset_create(lv_obj_t *parent)
{
    page_reset = {};
    const font_slots_t &f = fonts_slots();
    page_reset.root = page_panel_create(parent);

    lv_obj_t *v = page_reset.views[0] = page_view_create(page_reset.root);
    lv_obj_t **r = page_reset.main_rows;
    for (int i = 0; i < 3; i++)
        r[i] = page_row_create(v, lv_pct(25), true);
    page_row_text(reset_holder(), r[0], lang_text(TXT_RESET_TITLE), true);
    gradient_label_t *restore = reset_holder();
    page_row_text(restore, r[1], lang_text(TXT_RESET_RESTORE), false);
    page_row_text(reset_holder(), r[2], lang_text(TXT_RESET), false);
    reset_row_fit(r[1], restore->label);

    v = page_reset.views[1] = page_view_create(page_reset.root);
    r = page_reset.confirm_rows;
    for (int i = 0; i < 4; i++)
        r[i] = page_row_create(v, lv_pct(25), i < 3);
    page_row_text(reset_holder(), r[0], lang_text(TXT_RESET_TITLE), true);
    lv_obj_t *ask = gradient_label_create(reset_holder(), r[1], lang_text(TXT_RESET_ASK), f.font_medium,
                                          LV_ALIGN_CENTER, 0, 0);
    lv_obj_set_width(ask, lv_pct(90));
    lv_label_set_long_mode(ask, LV_LABEL_LONG_WRAP);
    lv_obj_set_style_text_align(ask, LV_TEXT_ALIGN_CENTER, 0);
    page_row_text(reset_holder(), r[2], lang_text(TXT_CANCEL), false);
    page_row_text(reset_holder(), r[3], lang_text(TXT_OK), false);

    v = page_reset.views[2] = page_view_create(page_reset.root);
    lv_obj_t *title =
        gradient_label_create(reset_holder(), v, lang_text(TXT_RESETTING), f.font_large, LV_ALIGN_CENTER, 0, ui_px(-40));
    lv_obj_add_flag(title, LV_OBJ_FLAG_IGNORE_LAYOUT);
    page_reset.bar = lv_bar_create(v);
    lv_obj_add_flag(page_reset.bar, LV_OBJ_FLAG_IGNORE_LAYOUT);
    lv_obj_set_size(page_reset.bar, ui_px(600), ui_px(20));
    lv_obj_align(page_reset.bar, LV_ALIGN_CENTER, 0, 0);
    lv_bar_set_range(page_reset.bar, 0, 100);
    lv_obj_add_style(page_reset.bar, &styles()->style_slider_main, LV_PART_MAIN);
    lv_obj_add_style(page_reset.bar, &styles()->style_slider_indicator, LV_PART_INDICATOR);
    page_reset.percent_label =
        gradient_label_create(reset_holder(), v, "0%", f.font_medium, LV_ALIGN_CENTER, 0, ui_px(24));
    lv_obj_add_flag(page_reset.percent_label, LV_OBJ_FLAG_IGNORE_LAYOUT);

    reset_set_view(RESET_VIEW_MAIN);
    return page_reset.root;
}

// A running worker is left alone: it ends by itself within milliseconds.
static void reset_destroy()
{
    if (page_reset.progress_timer)
        lv_timer_del(page_reset.progress_timer);
    if (page_reset.close_timer)
        lv_timer_del(page_reset.close_timer);
    page_reset = {};
}

static const menu_page_t PAGE_RESET = {reset_create, reset_on_key, reset_destroy};

const menu_page_t *page_reset_get() { return &PAGE_RESET; }
