// Station run-all sequencer: runs every item in registration order, asks the operator
// to confirm each operator-judged item and shows the pass and fail counts at the end.
#include <cstdio>

#include "stn_ui.h"

// Drives the run from a repeating LVGL timer instead of a loop, so the screen stays responsive
// between items. The starting call resets the statuses, launches item 0 and makes the timer. Each
// tick then reads the shared stn_ui state and either waits, stores a finished result or launches
// the item at run_all_index. Operator-judged items detour through a dialog whose buttons move the
// index on. Passing the last index clears run_all_active, and the next tick removes the timer.
#define STN_RUN_ALL_MS 150

static lv_obj_t *stn_ui_box(lv_coord_t w, lv_coord_t h)
{
    lv_obj_t *box = lv_obj_create(lv_scr_act());
    lv_obj_set_size(box, w, h);
    lv_obj_center(box);
    lv_obj_set_style_bg_color(box, lv_color_hex(0x212121), 0);
    lv_obj_set_style_border_width(box, 1, 0);
    lv_obj_set_style_border_color(box, lv_color_hex(0x555555), 0);
    lv_obj_clear_flag(box, LV_OBJ_FLAG_SCROLLABLE);
    return box;
}

static lv_obj_t *stn_ui_text(lv_obj_t *parent, const char *text, uint32_t color, const lv_font_t *font)
{
    lv_obj_t *label = lv_label_create(parent);
    lv_label_set_text(label, text);
    lv_obj_set_style_text_color(label, lv_color_hex(color), 0);
    if (font)
        lv_obj_set_style_text_font(label, font, 0);
    return label;
}

static void stn_ui_summary_ok(lv_event_t *e)
{
    // The user data is the summary box, so deleting it takes the labels and the OK button with it.
    lv_obj_del((lv_obj_t *)lv_event_get_user_data(e));
}

void stn_ui_run_all_next()
{
    stn_ui.run_all_index++;
    int count = (int)test_mgr_count();
    if (stn_ui.run_all_index < count)
        return;
    // Cleared before the summary is built; the tick reads this flag to stop launching items and to
    // delete its timer.
    stn_ui.run_all_active = 0;
    int pass = 0, fail = 0;
    for (int i = 0; i < count; i++) {
        int s = stn_ui_status_get(test_mgr_get((size_t)i));
        // Each comparison adds 0 or 1. Items in another state count in neither sum: 7 PASS, 1
        // ERROR and 2 UNTEST give "Pass 7 / 10    Fail 1".
        pass += s == PASS;
        fail += s == FAIL || s == ERROR;
    }
    char summary[64];
    snprintf(summary, sizeof summary, "Pass %d / %d    Fail %d", pass, count, fail);
    lv_obj_t *box = stn_ui_box(320, 140);
    lv_obj_align(stn_ui_text(box, "Test Complete", 0xFFFFFF, STN_FONT_MEDIUM), LV_ALIGN_TOP_MID, 0, 10);
    lv_obj_center(stn_ui_text(box, summary, 0xBDBDBD, nullptr));
    lv_obj_t *ok = stn_ui_button(box, "OK", 100, 32, 0x1565C0, nullptr, stn_ui_summary_ok, box);
    lv_obj_align(ok, LV_ALIGN_BOTTOM_MID, 0, -10);
}

static void stn_ui_confirm_clicked(lv_event_t *e)
{
    // The status travels inside the user-data pointer itself, so there is nothing to allocate or
    // free.
    int status = (int)(intptr_t)lv_event_get_user_data(e);
    stn_ui_status_set(test_mgr_get((size_t)stn_ui.run_all_index), status);
    stn_ui_card_refresh(stn_ui.run_all_index);
    if (stn_ui.dialog)
        lv_obj_del(stn_ui.dialog);
    // The tick waits while this is non-null, so it must be cleared for the sequence to go on.
    stn_ui.dialog = nullptr;
    stn_ui_run_all_next();
}

static void stn_ui_confirm_open(const test_item_t *item)
{
    if (stn_ui.dialog)
        lv_obj_del(stn_ui.dialog);
    lv_obj_t *box = stn_ui_box(380, 160);
    lv_obj_align(stn_ui_text(box, item && item->name_en ? item->name_en : "?", 0xFFFFFF, STN_FONT_MEDIUM),
                 LV_ALIGN_TOP_MID, 0, 10);
    lv_obj_align(stn_ui_text(box, "Please confirm result", 0xBDBDBD, nullptr), LV_ALIGN_CENTER, 0, -4);
    lv_obj_t *pass = stn_ui_button(box, "Pass", 140, 40, 0x2E7D32, nullptr, stn_ui_confirm_clicked, (void *)(intptr_t)PASS);
    lv_obj_align(pass, LV_ALIGN_BOTTOM_LEFT, 16, -12);
    lv_obj_t *fail = stn_ui_button(box, "Fail", 140, 40, 0xC62828, nullptr, stn_ui_confirm_clicked, (void *)(intptr_t)FAIL);
    lv_obj_align(fail, LV_ALIGN_BOTTOM_RIGHT, -16, -12);
    stn_ui.dialog = box;
}

void stn_ui_run_all_tick(lv_timer_t *timer)
{
    if (!stn_ui.run_all_active) {
        lv_timer_del(timer);
        stn_ui.run_all_timer = nullptr;
        return;
    }
    if (stn_ui.dialog)
        return;
    if (stn_ui.runner_busy) {
        stn_ui_card_refresh(stn_ui.run_all_index);
        return;
    }
    if (stn_ui.runner_done) {
        // Consumed at once, otherwise the next tick would store the same result again under the
        // following item.
        stn_ui.runner_done = 0;
        const test_item_t *item = test_mgr_get((size_t)stn_ui.run_all_index);
        // For an operator-judged item this is provisional: the Pass or Fail button overwrites it.
        stn_ui_status_set(item, stn_ui.runner_ctx.result);
        stn_ui_card_refresh(stn_ui.run_all_index);
        if (item && (item->flags & TEST_FLAG_MANUAL)) {
            stn_ui_confirm_open(item);
            return;
        }
        stn_ui_run_all_next();
        if (!stn_ui.run_all_active)
            return;
    }
    // Reached when the runner is idle, either right after an automatic item finished or on the
    // first tick after a confirmation.
    if (stn_ui.run_all_index < (int)test_mgr_count()) {
        stn_ui_runner_start(stn_ui.run_all_index);
        stn_ui_card_refresh(stn_ui.run_all_index);
    }
}

void stn_ui_run_all()
{
    if (stn_ui.runner_busy)
        return;
    for (auto &s : stn_ui.status)
        s = UNTEST;
    int count = (int)test_mgr_count();
    for (int i = 0; i < count && i < STN_UI_MAX_ITEMS; i++)
        stn_ui_card_refresh(i);
    stn_ui.run_all_active = 1;
    stn_ui.run_all_index = 0;
    stn_ui_runner_start(0);
    stn_ui_card_refresh(0);
    // A timer still waiting for its last tick is reused, so a quick restart does not leave two
    // timers driving one index.
    if (!stn_ui.run_all_timer)
        stn_ui.run_all_timer = lv_timer_create(stn_ui_run_all_tick, STN_RUN_ALL_MS, nullptr);
}
