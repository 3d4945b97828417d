// Station screens: shared state of the main screen, the runner, the detail screen, the
// run-all sequencer and the optics and power screens. All of it lives on the display
// thread except the runner's busy and done words (atomics) and its context, which the
// runner thread writes and the timers poll: progress through test_progress_read, the
// result only once done is set.
#pragma once
#include <atomic>
#include "lvgl.h"
#include "test_mgr.h"

#define STN_UI_MAX_ITEMS 32
#define STN_UI_RUNNING 5 // item status while it runs (screens only)

extern std::atomic<int> stn_hal_running;
extern std::atomic<int> stn_hal_paused;

struct stn_ui_t {
    uint8_t status[STN_UI_MAX_ITEMS]; // by sub_cmd: test_result_t, or STN_UI_RUNNING
    std::atomic<int> runner_busy;
    std::atomic<int> runner_done;
    test_ctx_t runner_ctx;
    const test_item_t *current_item;
    int current_index;
    int run_all_active;
    int run_all_index;
    lv_obj_t *dialog;
    char last_progress[TEST_PROGRESS_TEXT_MAX];
    int optics_shown;
    int power_shown;
    lv_obj_t *main_screen;
    lv_obj_t *cards[STN_UI_MAX_ITEMS];
    lv_obj_t *card_status[STN_UI_MAX_ITEMS];
    lv_obj_t *card_bar[STN_UI_MAX_ITEMS];
    lv_timer_t *run_all_timer;
    lv_timer_t *optics_timer;
    lv_timer_t *power_timer;
    // detail screen
    lv_obj_t *detail_screen;
    int detail_index; // item of the open detail screen
    lv_obj_t *detail_banner;
    lv_obj_t *detail_banner_label;
    lv_obj_t *detail_bar;
    lv_obj_t *detail_progress;
    lv_obj_t *detail_log;
    lv_obj_t *detail_run_btn;
    lv_obj_t *detail_pass_btn;
    lv_obj_t *detail_fail_btn;
    lv_timer_t *detail_timer;
    // optics and power screens
    lv_obj_t *optics_screen;
    lv_obj_t *optics_img;
    lv_obj_t *power_screen;
};
extern stn_ui_t stn_ui;

// Card geometry of the main screen for n items on a w x h display.
struct stn_ui_grid_t {
    int rows;
    lv_coord_t card_w;
    lv_coord_t card_h;
};
stn_ui_grid_t stn_ui_grid(int n, lv_coord_t w, lv_coord_t h);

// Presentation of a status: card colour and text, banner colour and text.
uint32_t stn_ui_card_color(int status);
const char *stn_ui_card_text(int status);
uint32_t stn_ui_banner_color(int status);
const char *stn_ui_banner_text(int status);

// Status of an item by its sub_cmd (0 for a missing item or an out-of-range number).
int stn_ui_status_get(const test_item_t *item);
void stn_ui_status_set(const test_item_t *item, int status);

// A button of w x h with a centred white label.
lv_obj_t *stn_ui_button(lv_obj_t *parent, const char *text, lv_coord_t w, lv_coord_t h, uint32_t bg,
                        const lv_font_t *font, lv_event_cb_t on_click, void *user_data);
// A dark screen w wide with the blue header bar (50 high) across its top in *header.
lv_obj_t *stn_ui_screen(lv_coord_t w, lv_obj_t **header);

void stn_ui_card_refresh(int index);
int stn_ui_runner_start(int index);
// Takes a finished run's result into the item status and its card; true when taken.
bool stn_ui_take_result();
void stn_ui_open_detail(int index);
void stn_ui_close_detail();
void stn_ui_log_append(const char *text);
void stn_ui_run_all();
void stn_ui_run_all_tick(lv_timer_t *timer);
void stn_ui_run_all_next();
void stn_ui_optics_tick(lv_timer_t *timer);
void stn_ui_power_tick(lv_timer_t *timer);

// Fonts by line height: small 15, normal 16, medium 18, large 21 pixels.
#define STN_FONT_SMALL (&lv_font_montserrat_12)
#define STN_FONT_NORMAL (&lv_font_montserrat_14)
#define STN_FONT_MEDIUM (&lv_font_montserrat_16)
#define STN_FONT_LARGE (&lv_font_montserrat_18)
