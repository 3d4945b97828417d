// Station detail screen of one item: "Run Test", the result banner, the progress bar and
// line, the run log and, for operator-judged items, the Pass/Fail buttons.
#include <cstdio>
#include <cstring>

#include "stn_ui.h"

// Shows one test item at a time: opening builds the widgets and a 200 ms timer, a click on the run
// button clears the widgets and starts the runner, and the timer polls the runner's context until
// the result can be taken. The widget pointers live in stn_ui and are null while no detail screen
// is open, which the log and banner helpers test for. The run is not tied to the screen: it goes
// on after the screen is closed, and the open screen may belong to another item than the one
// running.
#define STN_LOG_MAX_CHARS 4096

static void stn_ui_banner_show(int status)
{
    if (!stn_ui.detail_banner)
        return;
    lv_obj_set_style_bg_color(stn_ui.detail_banner, lv_color_hex(stn_ui_banner_color(status)), 0);
    lv_label_set_text(stn_ui.detail_banner_label, stn_ui_banner_text(status));
}

void stn_ui_log_append(const char *text)
{
    if (!stn_ui.detail_log)
        return;
    // The length is checked before the new line goes in, so the text may pass the limit by one
    // append; the next call then empties the whole log instead of trimming its oldest lines.
    if (strlen(lv_textarea_get_text(stn_ui.detail_log)) > STN_LOG_MAX_CHARS)
        lv_textarea_set_text(stn_ui.detail_log, "");
    lv_textarea_add_text(stn_ui.detail_log, text);
    lv_textarea_add_text(stn_ui.detail_log, "\n");
}

static bool stn_ui_manual(const test_item_t *item) { return item && (item->flags & TEST_FLAG_MANUAL); }

static void stn_ui_run_clicked(lv_event_t *)
{
    // The runner serves one item at a time, so a click is ignored while any item runs, even one
    // started from another screen.
    const test_item_t *item = test_mgr_get((size_t)stn_ui.detail_index);
    if (stn_ui.runner_busy || !item)
        return;
    lv_obj_add_flag(stn_ui.detail_pass_btn, LV_OBJ_FLAG_HIDDEN);
    lv_obj_add_flag(stn_ui.detail_fail_btn, LV_OBJ_FLAG_HIDDEN);
    lv_bar_set_value(stn_ui.detail_bar, 0, LV_ANIM_OFF);
    lv_label_set_text(stn_ui.detail_progress, "");
    lv_textarea_set_text(stn_ui.detail_log, "");
    // Forgetting the last text lets the new run's first progress line be logged even when it
    // equals the final one of the run before.
    stn_ui.last_progress[0] = '\0';
    stn_ui_banner_show(STN_UI_RUNNING);
    lv_obj_add_state(stn_ui.detail_run_btn, LV_STATE_DISABLED);
    char line[160];
    snprintf(line, sizeof line, ">>> Start: %s (0x%02X)", item->name_en, item->sub_cmd);
    stn_ui_log_append(line);
    // The start marks the item as running, so the card refresh after it draws the running colour
    // and the bar.
    stn_ui_runner_start(stn_ui.detail_index);
    stn_ui_card_refresh(stn_ui.detail_index);
}

// Copies the runner's progress into the widgets and, once the run has ended, takes its result. It
// leaves early when nothing runs and no result waits.
static void stn_ui_detail_tick(lv_timer_t *)
{
    if (!stn_ui.runner_busy && !stn_ui.runner_done)
        return;
    // While the sequencer runs, the run's result is its to take; a run of another item
    // than the one shown only updates that item's card.
    if (stn_ui.run_all_active)
        return;
    if (stn_ui.current_index != stn_ui.detail_index) {
        stn_ui_take_result();
        return;
    }
    // The runner thread may be reporting meanwhile: progress and its text are copied
    // together; the result and detail are only read once the run is done.
    const test_ctx_t *ctx = &stn_ui.runner_ctx;
    char text[TEST_PROGRESS_TEXT_MAX];
    // Progress is read before the result is taken, so the last value and text of a finished run
    // are still shown and logged ahead of its result line.
    int progress = test_progress_read(ctx, text, sizeof text);
    // The item's own number is clamped to the bar's range: -1 shows as 0 and 130 as 100.
    progress = progress < 0 ? 0 : progress > 100 ? 100 : progress;
    lv_bar_set_value(stn_ui.detail_bar, progress, LV_ANIM_OFF);
    // A text is logged once, when it differs from the last one; an empty text leaves the label as
    // it was. The comparison stops at the number of characters last_progress can hold besides its
    // terminator.
    if (text[0] && strncmp(text, stn_ui.last_progress, TEST_PROGRESS_TEXT_MAX - 1) != 0) {
        snprintf(stn_ui.last_progress, sizeof stn_ui.last_progress, "%s", text);
        lv_label_set_text(stn_ui.detail_progress, text);
        stn_ui_log_append(text);
    }
    // True for one tick per run, since taking the result clears the done word. The context keeps
    // its result and detail until the next start wipes it, so both can still be read below.
    if (stn_ui_take_result()) {
        const test_item_t *item = stn_ui.current_item;
        stn_ui_banner_show(ctx->result);
        // The 32 spare bytes cover "Result: ", a banner text of at most six characters, two spaces
        // and the terminator, 17 in all.
        char line[TEST_DETAIL_MAX + 32];
        snprintf(line, sizeof line, "Result: %s  %s", stn_ui_banner_text(ctx->result), ctx->detail);
        stn_ui_log_append(line);
        lv_obj_clear_state(stn_ui.detail_run_btn, LV_STATE_DISABLED);
        // For these items the run's own result is already stored, and the operator's click then
        // replaces it.
        if (stn_ui_manual(item)) {
            lv_obj_clear_flag(stn_ui.detail_pass_btn, LV_OBJ_FLAG_HIDDEN);
            lv_obj_clear_flag(stn_ui.detail_fail_btn, LV_OBJ_FLAG_HIDDEN);
        }
    }
}

// The verdict travels as an integer inside the event's user data pointer, PASS or FAIL as set when
// the buttons were made. It overwrites the status the run left, then both buttons are hidden so
// that one run is judged once.
static void stn_ui_judge_clicked(lv_event_t *e)
{
    int status = (int)(intptr_t)lv_event_get_user_data(e);
    stn_ui_status_set(test_mgr_get((size_t)stn_ui.detail_index), status);
    stn_ui_card_refresh(stn_ui.detail_index);
    stn_ui_banner_show(status);
    lv_obj_add_flag(stn_ui.detail_pass_btn, LV_OBJ_FLAG_HIDDEN);
    lv_obj_add_flag(stn_ui.detail_fail_btn, LV_OBJ_FLAG_HIDDEN);
}

static void stn_ui_back_clicked(lv_event_t *) { stn_ui_close_detail(); }

// Ignores an index without an item and a call while a detail screen is already open. The new
// screen is built completely and its pointers stored before the timer starts and the screen is
// loaded.
void stn_ui_open_detail(int index)
{
    const test_item_t *item = index >= 0 ? test_mgr_get((size_t)index) : nullptr;
    if (!item || stn_ui.detail_screen)
        return;
    // The item of a run in progress stays the runner's current item until it is taken.
    if (!stn_ui.runner_busy && !stn_ui.runner_done) {
        stn_ui.current_item = item;
        stn_ui.current_index = index;
    }
    stn_ui.detail_index = index;
    stn_ui.last_progress[0] = '\0';
    lv_coord_t w = lv_disp_get_hor_res(nullptr), h = lv_disp_get_ver_res(nullptr);
    // Height kept free at the bottom for the judge buttons. With h 720 the log is 720 - 58 - 180 =
    // 482 high and ends at 654, above the buttons at 670; without buttons it is 540 high and ends
    // at 712.
    lv_coord_t m = stn_ui_manual(item) ? 58 : 0;

    lv_obj_t *header = nullptr;
    lv_obj_t *scr = stn_ui_screen(w, &header);
    lv_obj_t *back = stn_ui_button(header, "<- Back", 80, 34, 0x0D47A1, nullptr, stn_ui_back_clicked, nullptr);
    lv_obj_align(back, LV_ALIGN_LEFT_MID, 8, 0);
    lv_obj_t *title = lv_label_create(header);
    lv_label_set_text_fmt(title, "%02d  %s", index + 1, item->name_en);
    lv_obj_set_style_text_color(title, lv_color_white(), 0);
    lv_obj_set_style_text_font(title, STN_FONT_MEDIUM, 0);
    lv_obj_center(title);
    stn_ui.detail_run_btn = stn_ui_button(header, "Run Test", 100, 34, 0x0D47A1, nullptr, stn_ui_run_clicked, nullptr);
    lv_obj_align(stn_ui.detail_run_btn, LV_ALIGN_RIGHT_MID, -8, 0);

    stn_ui.detail_banner = lv_obj_create(scr);
    lv_obj_set_pos(stn_ui.detail_banner, 8, 58);
    lv_obj_set_size(stn_ui.detail_banner, w - 16, 40);
    lv_obj_set_style_bg_color(stn_ui.detail_banner, lv_color_hex(0x424242), 0);
    lv_obj_set_style_radius(stn_ui.detail_banner, 6, 0);
    lv_obj_set_style_border_width(stn_ui.detail_banner, 0, 0);
    lv_obj_clear_flag(stn_ui.detail_banner, LV_OBJ_FLAG_SCROLLABLE);
    stn_ui.detail_banner_label = lv_label_create(stn_ui.detail_banner);
    lv_label_set_text(stn_ui.detail_banner_label, "----");
    lv_obj_set_style_text_color(stn_ui.detail_banner_label, lv_color_white(), 0);
    lv_obj_set_style_text_font(stn_ui.detail_banner_label, STN_FONT_LARGE, 0);
    lv_obj_center(stn_ui.detail_banner_label);

    stn_ui.detail_bar = lv_bar_create(scr);
    lv_obj_set_pos(stn_ui.detail_bar, 8, 106);
    lv_obj_set_size(stn_ui.detail_bar, w - 16, 28);
    lv_obj_set_style_bg_color(stn_ui.detail_bar, lv_color_hex(0x212121), LV_PART_MAIN);
    lv_obj_set_style_bg_color(stn_ui.detail_bar, lv_color_hex(0x1565C0), LV_PART_INDICATOR);
    lv_bar_set_value(stn_ui.detail_bar, 0, LV_ANIM_OFF);

    stn_ui.detail_progress = lv_label_create(scr);
    lv_obj_set_pos(stn_ui.detail_progress, 8, 142);
    lv_obj_set_width(stn_ui.detail_progress, w - 16);
    lv_label_set_long_mode(stn_ui.detail_progress, LV_LABEL_LONG_CLIP);
    lv_obj_set_style_text_color(stn_ui.detail_progress, lv_color_hex(0xBDBDBD), 0);
    lv_obj_set_style_text_font(stn_ui.detail_progress, STN_FONT_NORMAL, 0);
    lv_label_set_text(stn_ui.detail_progress, "");

    stn_ui.detail_log = lv_textarea_create(scr);
    lv_obj_set_pos(stn_ui.detail_log, 8, 172);
    lv_obj_set_size(stn_ui.detail_log, w - 16, h - m - 180);
    lv_obj_set_style_bg_color(stn_ui.detail_log, lv_color_hex(0x1E1E1E), 0);
    lv_obj_set_style_text_color(stn_ui.detail_log, lv_color_hex(0xBDBDBD), 0);
    lv_obj_set_style_text_font(stn_ui.detail_log, STN_FONT_SMALL, 0);
    lv_textarea_set_text(stn_ui.detail_log, "");

    // Two buttons with 8 at each side and 8 between them: w 1280 gives 628 each, at 8 and at 644,
    // ending at 1272.
    lv_coord_t bw = (w - 24) / 2;
    // Both buttons are made for every item and start hidden, so the run handler can hide them
    // without asking whether the item is judged by an operator.
    stn_ui.detail_pass_btn =
        stn_ui_button(scr, "Test Pass", bw, 42, 0x2E7D32, STN_FONT_MEDIUM, stn_ui_judge_clicked, (void *)(intptr_t)PASS);
    lv_obj_set_pos(stn_ui.detail_pass_btn, 8, h - 50);
    stn_ui.detail_fail_btn =
        stn_ui_button(scr, "Test Fail", bw, 42, 0xC62828, STN_FONT_MEDIUM, stn_ui_judge_clicked, (void *)(intptr_t)FAIL);
    lv_obj_set_pos(stn_ui.detail_fail_btn, bw + 16, h - 50);
    lv_obj_add_flag(stn_ui.detail_pass_btn, LV_OBJ_FLAG_HIDDEN);
    lv_obj_add_flag(stn_ui.detail_fail_btn, LV_OBJ_FLAG_HIDDEN);

    stn_ui.detail_screen = scr;
    // A result from an earlier run is shown at once; a status outside PASS to SKIP, such as 0 for
    // an item not yet run, keeps the "----" set above.
    int s = stn_ui_status_get(item);
    if (s >= PASS && s <= SKIP)
        stn_ui_banner_show(s);
    stn_ui.detail_timer = lv_timer_create(stn_ui_detail_tick, 200, nullptr);
    lv_scr_load(scr);
}

// Does nothing when no detail screen is open. A run in progress is not stopped: with detail_screen
// null, stn_ui_power_tick takes its result instead.
void stn_ui_close_detail()
{
    if (!stn_ui.detail_screen)
        return;
    // The timer goes first, because its callback writes to the widgets that are deleted below.
    if (stn_ui.detail_timer)
        lv_timer_del(stn_ui.detail_timer);
    stn_ui.detail_timer = nullptr;
    lv_obj_t *scr = stn_ui.detail_screen;
    // The main screen is loaded before the delete, so LVGL is not left with a deleted active
    // screen.
    lv_scr_load(stn_ui.main_screen);
    lv_obj_del(scr);
    stn_ui.detail_screen = nullptr;
    // The widgets went with their screen; null pointers make later log and banner calls return
    // early instead of touching freed objects.
    stn_ui.detail_banner = stn_ui.detail_banner_label = nullptr;
    stn_ui.detail_bar = stn_ui.detail_progress = stn_ui.detail_log = nullptr;
    stn_ui.detail_run_btn = stn_ui.detail_pass_btn = stn_ui.detail_fail_btn = nullptr;
}
