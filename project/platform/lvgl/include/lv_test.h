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
