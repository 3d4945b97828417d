// Test helpers of the graphics library (not part of its programming interface): a tick
// set by hand, running the timer handler for simulated time, the object tree as JSON,
// finding objects, a screenshot of the last frame as PNG and a recording draw context.
#pragma once
#include <string>
#include <vector>

#include "lvgl.h"

// Stops the tick from following the clock and sets it to ms.
extern "C" void lv_test_tick_set(uint32_t ms);
extern "C" void lv_test_tick_advance(uint32_t ms);
// Lets the tick follow the port's clock again.
extern "C" void lv_test_tick_release(void);

// Advances the hand-set tick by step_ms and runs lv_timer_handler, until ms have passed
// (the last step may be shorter).
void lv_test_run(uint32_t ms, uint32_t step_ms = 5);

// The tree under root (NULL: the default display's screens and layers) as JSON: per
// object its type, text or image source, flags, coordinates, state and the resolved
// main-part styles, with its children.
std::string lv_test_dump_tree(const lv_obj_t *root = nullptr);

// First object under root (depth first) whose label or text-area text equals text.
lv_obj_t *lv_test_find_by_text(lv_obj_t *root, const char *text);
// Number of live objects.
size_t lv_test_obj_count(void);

// One draw call seen by the recording draw context.
struct lv_test_draw_rec_t {
    std::string kind; // "rect", "label", "img", "line"
    lv_area_t area;   // coordinates drawn at (a line's end points as x1,y1 - x2,y2)
    lv_area_t clip;   // clip area at the call
    lv_color_t color; // background, text or line colour
    lv_opa_t opa;
    std::string text;       // label text
    const lv_font_t *font;  // label font
};

// While on, refreshes record every draw call (and still render).
void lv_test_draw_record(bool on);
const std::vector<lv_test_draw_rec_t> &lv_test_draw_records(void);
void lv_test_draw_records_clear(void);
// A draw context without pixels that only records (clip_area points at clip).
void lv_test_recording_ctx_init(lv_draw_ctx_t *ctx, const lv_area_t *clip);

// While on, every flushed band is also copied into a frame of the default display, which
// lv_test_screenshot_png writes as a PNG (0, or -1 with nothing captured or on error).
void lv_test_frame_capture(bool on);
int lv_test_screenshot_png(const char *path);
// Pixel of the captured frame (0 outside it).
lv_color_t lv_test_frame_px(lv_coord_t x, lv_coord_t y);
// Whether scripts/setup installed Montserrat where the built-in sizes look for it.
bool lv_test_montserrat_installed(void);
// Family name of the face that backs the built-in Montserrat sizes: one beginning with
// "Montserrat" when scripts/setup installed it, else the fallback's ("DejaVu Sans"); ""
// when none opens.
const char *lv_test_builtin_family(void);
// Number of lv_img_cache_invalidate_src calls since lv_init.
uint32_t lv_test_img_cache_invalidations(void);
