// Station main screen: a header with the "Run All" button and one card per test item
// with its number, name, status and progress; and the runner thread that runs one item
// at a time for the screens; the dark screen with its header bar that the main and detail
// screens are built on.
#include <cstring>
#include <thread>

#include "stn_parts.h"
#include "stn_ui.h"

// Builds the main screen's cards, maps a status to its colours and texts, and runs items on a
// detached thread. A start wipes the shared context, marks the item as running and launches the
// thread; the thread only fills the context and sets the done and busy words, and a timer on the
// display thread later takes the result into the status table and redraws the card. Statuses are
// stored by the item's sub_cmd, cards by the item's position in the list, so the two indexes must
// not be mixed. stn_ui_build_main has to come before the other screens, which return to the screen
// it stores.
#define STN_HEADER_H 50
#define STN_GRID_GAP 8
#define STN_COLS 4

stn_ui_t stn_ui;

// Cards are laid out four to a row with a gap of 8 around and between them. For 26 items on 1280 x
// 720 that is (26 + 3) / 4 = 7 rows, a width of (1280 - 40) / 4 = 310 and a height of (720 - 50 -
// 64) / 7 = 86. Without items the height is 0, which avoids a division by zero.
stn_ui_grid_t stn_ui_grid(int n, lv_coord_t w, lv_coord_t h)
{
    stn_ui_grid_t g;
    // Rounds up to full rows. The 3 and 4 here and the 40 below, five gaps of 8, are tied to
    // STN_COLS and STN_GRID_GAP and must change with them.
    g.rows = (n + 3) / 4;
    g.card_w = (w - 40) / STN_COLS;
    g.card_h = g.rows ? (h - STN_HEADER_H - (g.rows + 1) * STN_GRID_GAP) / g.rows : 0;
    return g;
}

uint32_t stn_ui_card_color(int status)
{
    switch (status) {
    case PASS: return 0x2E7D32;
    case FAIL: return 0xC62828;
    case ERROR: return 0xE65100;
    case SKIP: return 0xF9A825;
    case STN_UI_RUNNING: return 0x1565C0;
    // Grey stands for an item not yet run and for any unknown status; it is the colour the cards
    // are built with.
    default: return 0x424242;
    }
}

const char *stn_ui_card_text(int status)
{
    switch (status) {
    case PASS: return "PASS";
    case FAIL: return "FAIL";
    case ERROR: return "ERR";
    case SKIP: return "SKIP";
    case STN_UI_RUNNING: return "RUN...";
    default: return "";
    }
}

// A skipped item has an amber card but the neutral grey banner, matching the "----" that the
// banner text gives for it.
uint32_t stn_ui_banner_color(int status) { return status == SKIP ? 0x424242 : stn_ui_card_color(status); }

const char *stn_ui_banner_text(int status)
{
    return status == SKIP || status == UNTEST || status > STN_UI_RUNNING || status < 0 ? "----"
                                                                                       : stn_ui_card_text(status);
}

// The slot is the sub_cmd, not the card's position: the item with sub_cmd 0x16 uses slot 22
// wherever its card stands. Numbers from 32 up have no slot and read as 0, and stn_ui_status_set
// ignores them.
int stn_ui_status_get(const test_item_t *item)
{
    return item && item->sub_cmd < STN_UI_MAX_ITEMS ? stn_ui.status[item->sub_cmd] : 0;
}

void stn_ui_status_set(const test_item_t *item, int status)
{
    if (item && item->sub_cmd < STN_UI_MAX_ITEMS)
        stn_ui.status[item->sub_cmd] = (uint8_t)status;
}

lv_obj_t *stn_ui_button(lv_obj_t *parent, const char *text, lv_coord_t w, lv_coord_t h, uint32_t bg,
                        const lv_font_t *font, lv_event_cb_t on_click, void *user_data)
{
    lv_obj_t *btn = lv_btn_create(parent);
    lv_obj_set_size(btn, w, h);
    lv_obj_set_style_bg_color(btn, lv_color_hex(bg), 0);
    lv_obj_t *label = lv_label_create(btn);
    lv_label_set_text(label, text);
    lv_obj_set_style_text_color(label, lv_color_white(), 0);
    // A null font leaves the label with the one it inherits.
    if (font)
        lv_obj_set_style_text_font(label, font, 0);
    lv_obj_center(label);
    if (on_click)
        lv_obj_add_event_cb(btn, on_click, LV_EVENT_CLICKED, user_data);
    return btn;
}

// The screen is only created here; the caller fills it and loads it. The header pointer is written
// without a check, so it must not be null.
lv_obj_t *stn_ui_screen(lv_coord_t w, lv_obj_t **header)
{
    lv_obj_t *scr = lv_obj_create(nullptr);
    lv_obj_set_style_bg_color(scr, lv_color_hex(0x121212), 0);
    lv_obj_set_style_pad_all(scr, 0, 0);
    lv_obj_clear_flag(scr, LV_OBJ_FLAG_SCROLLABLE);

    lv_obj_t *bar = lv_obj_create(scr);
    lv_obj_set_pos(bar, 0, 0);
    lv_obj_set_size(bar, w, STN_HEADER_H);
    lv_obj_set_style_bg_color(bar, lv_color_hex(0x1565C0), 0);
    lv_obj_set_style_radius(bar, 0, 0);
    lv_obj_set_style_border_width(bar, 0, 0);
    lv_obj_clear_flag(bar, LV_OBJ_FLAG_SCROLLABLE);
    *header = bar;
    return scr;
}

// Redraws a card from the stored status, showing either the status text or the progress bar, which
// share the card's bottom edge. Positions without a card are skipped, since their slots are null.
void stn_ui_card_refresh(int index)
{
    if (index < 0 || index >= STN_UI_MAX_ITEMS || !stn_ui.cards[index])
        return;
    int s = stn_ui_status_get(test_mgr_get((size_t)index));
    lv_obj_t *card = stn_ui.cards[index], *label = stn_ui.card_status[index], *bar = stn_ui.card_bar[index];
    lv_obj_set_style_bg_color(card, lv_color_hex(stn_ui_card_color(s)), 0);
    if (s == STN_UI_RUNNING) {
        lv_obj_add_flag(label, LV_OBJ_FLAG_HIDDEN);
        lv_obj_clear_flag(bar, LV_OBJ_FLAG_HIDDEN);
        // The context belongs to the current run only while the runner is busy; otherwise the bar
        // is set to 0.
        lv_bar_set_value(bar, stn_ui.runner_busy ? test_progress_read(&stn_ui.runner_ctx, nullptr, 0) : 0, LV_ANIM_OFF);
    } else {
        lv_label_set_text(label, stn_ui_card_text(s));
        lv_obj_clear_flag(label, LV_OBJ_FLAG_HIDDEN);
        lv_obj_add_flag(bar, LV_OBJ_FLAG_HIDDEN);
    }
}

static void stn_ui_runner_thread(const test_item_t *item)
{
    test_mgr_run(item, &stn_ui.runner_ctx);
    // Done is set before busy is cleared. In the reverse order a timer could see neither word set
    // and a new start could slip in between, after which this late done would be taken for the new
    // run's end.
    stn_ui.runner_done = 1;
    stn_ui.runner_busy = 0;
}

// Returns 0 once the thread is launched, or -1 when a run is in progress, the index has no item or
// the thread cannot be created. It does not redraw the card; that is left to the caller.
int stn_ui_runner_start(int index)
{
    const test_item_t *item = index >= 0 ? test_mgr_get((size_t)index) : nullptr;
    if (stn_ui.runner_busy || !item)
        return -1;
    // There is one context for all runs, so the previous result and detail can be read only until
    // this point.
    memset(&stn_ui.runner_ctx, 0, sizeof stn_ui.runner_ctx);
    stn_ui.current_item = item;
    stn_ui.current_index = index;
    stn_ui.runner_ctx.fd = -1;
    stn_ui.runner_ctx.op = 3;
    // Both words are set before the thread exists. Set afterwards, they could overwrite the end of
    // a very short run and leave the runner busy for good.
    stn_ui.runner_busy = 1;
    stn_ui.runner_done = 0;
    stn_ui_status_set(item, STN_UI_RUNNING);
    try {
        std::thread(stn_ui_runner_thread, item).detach();
    } catch (...) {
        // No thread will ever clear the busy word in this case, so it is cleared here and the item
        // goes back to untested.
        stn_ui.runner_busy = 0;
        stn_ui_status_set(item, UNTEST);
        return -1;
    }
    return 0;
}

// Called by several timers, but a result is handed out once: clearing the done word makes later
// calls return false. The result replaces the running status, and the card is found through
// current_index, which the start stored together with the item.
bool stn_ui_take_result()
{
    if (stn_ui.runner_busy || !stn_ui.runner_done)
        return false;
    stn_ui.runner_done = 0;
    stn_ui_status_set(stn_ui.current_item, stn_ui.runner_ctx.result);
    stn_ui_card_refresh(stn_ui.current_index);
    return true;
}

static void stn_ui_card_clicked(lv_event_t *e) { stn_ui_open_detail((int)(intptr_t)lv_event_get_user_data(e)); }
static void stn_ui_run_all_clicked(lv_event_t *) { stn_ui_run_all(); }

void stn_ui_build_main()
{
    lv_coord_t w = lv_disp_get_hor_res(nullptr), h = lv_disp_get_ver_res(nullptr);
    int count = (int)test_mgr_count();
    // The card arrays hold 32 entries, so items beyond that get no card.
    int n = count < STN_UI_MAX_ITEMS ? count : STN_UI_MAX_ITEMS;
    stn_ui_grid_t g = stn_ui_grid(n, w, h);

    lv_obj_t *header = nullptr;
    lv_obj_t *scr = stn_ui_screen(w, &header);
    lv_obj_t *title = lv_label_create(header);
    lv_label_set_text(title, "FPV StationTest");
    lv_obj_set_style_text_color(title, lv_color_white(), 0);
    lv_obj_set_style_text_font(title, STN_FONT_LARGE, 0);
    lv_obj_align(title, LV_ALIGN_LEFT_MID, 12, 0);
    lv_obj_t *run_all = stn_ui_button(header, "Run All", 110, 34, 0x0D47A1, nullptr, stn_ui_run_all_clicked, nullptr);
    lv_obj_align(run_all, LV_ALIGN_RIGHT_MID, -8, 0);

    lv_obj_t *grid = lv_obj_create(scr);
    lv_obj_set_pos(grid, 0, STN_HEADER_H);
    lv_obj_set_size(grid, w, h - STN_HEADER_H);
    lv_obj_set_style_bg_color(grid, lv_color_hex(0x121212), 0);
    lv_obj_set_style_border_width(grid, 0, 0);
    // The padding and the row and column gaps must equal the gap stn_ui_grid counts with; if they
    // were wider, the fourth card would wrap and the rows would run off the bottom, where the grid
    // does not scroll.
    lv_obj_set_style_pad_all(grid, STN_GRID_GAP, 0);
    lv_obj_set_style_pad_row(grid, STN_GRID_GAP, 0);
    lv_obj_set_style_pad_column(grid, STN_GRID_GAP, 0);
    lv_obj_set_flex_flow(grid, LV_FLEX_FLOW_ROW_WRAP);
    lv_obj_clear_flag(grid, LV_OBJ_FLAG_SCROLLABLE);

    // Slots past the last item stay null, which is how stn_ui_card_refresh knows that there is no
    // card.
    memset(stn_ui.cards, 0, sizeof stn_ui.cards);
    for (int i = 0; i < n; i++) {
        const test_item_t *item = test_mgr_get((size_t)i);
        lv_obj_t *card = lv_obj_create(grid);
        lv_obj_set_size(card, g.card_w, g.card_h);
        lv_obj_set_style_bg_color(card, lv_color_hex(0x424242), 0);
        lv_obj_set_style_radius(card, 6, 0);
        lv_obj_set_style_border_width(card, 0, 0);
        lv_obj_set_style_pad_all(card, 4, 0);
        lv_obj_clear_flag(card, LV_OBJ_FLAG_SCROLLABLE);
        lv_obj_add_flag(card, LV_OBJ_FLAG_CLICKABLE);
        // The position in the list travels in the user data pointer and comes back in
        // stn_ui_card_clicked.
        lv_obj_add_event_cb(card, stn_ui_card_clicked, LV_EVENT_CLICKED, (void *)(intptr_t)i);

        lv_obj_t *num = lv_label_create(card);
        lv_label_set_text_fmt(num, "%02d", i + 1);
        lv_obj_set_style_text_color(num, lv_color_hex(0xBDBDBD), 0);
        lv_obj_set_style_text_font(num, STN_FONT_SMALL, 0);
        lv_obj_align(num, LV_ALIGN_TOP_LEFT, 0, 0);

        lv_obj_t *name = lv_label_create(card);
        lv_label_set_text(name, item && item->name_en ? item->name_en : "?");
        lv_label_set_long_mode(name, LV_LABEL_LONG_CLIP);
        // The card's padding of 4 on each side is taken off, and longer names are clipped to this
        // width.
        lv_obj_set_width(name, g.card_w - 8);
        lv_obj_set_style_text_align(name, LV_TEXT_ALIGN_CENTER, 0);
        lv_obj_set_style_text_color(name, lv_color_white(), 0);
        lv_obj_set_style_text_font(name, STN_FONT_NORMAL, 0);
        lv_obj_center(name);

        lv_obj_t *status = lv_label_create(card);
        lv_label_set_text(status, "");
        lv_obj_set_style_text_color(status, lv_color_white(), 0);
        lv_obj_set_style_text_font(status, STN_FONT_NORMAL, 0);
        lv_obj_align(status, LV_ALIGN_BOTTOM_MID, 0, 0);

        lv_obj_t *bar = lv_bar_create(card);
        lv_obj_set_size(bar, g.card_w - 16, 5);
        lv_obj_align(bar, LV_ALIGN_BOTTOM_MID, 0, -2);
        lv_obj_set_style_bg_color(bar, lv_color_hex(0x0D47A1), LV_PART_MAIN);
        lv_obj_set_style_bg_color(bar, lv_color_white(), LV_PART_INDICATOR);
        lv_bar_set_value(bar, 0, LV_ANIM_OFF);
        // Hidden until stn_ui_card_refresh finds the item running.
        lv_obj_add_flag(bar, LV_OBJ_FLAG_HIDDEN);

        stn_ui.cards[i] = card;
        stn_ui.card_status[i] = status;
        stn_ui.card_bar[i] = bar;
    }

    memset(stn_ui.status, 0, sizeof stn_ui.status);
    stn_ui.runner_busy = 0;
    stn_ui.runner_done = 0;
    stn_ui.main_screen = scr;
    lv_scr_load(scr);
    // These timers start last because their ticks may load main_screen. They go on while other
    // screens are shown, so a request is noticed there too.
    stn_ui.optics_timer = lv_timer_create(stn_ui_optics_tick, 100, nullptr);
    stn_ui.power_timer = lv_timer_create(stn_ui_power_tick, 50, nullptr);
}
