// Choice pages: the one form the codec, duration, language, power and 3D pages share (a
// title, a short list of choices, UP/DOWN to move, ENTER to take one and leave, ESC to
// leave), driven by one constant member record per page.
#pragma once
#include <cstdint>

#include "lvgl.h"
#include "menu_page.h"
#include "page_blocks.h"

#define CHOICE_MAX 11

enum choice_scroll_t { CHOICE_CENTRE, CHOICE_INTO_VIEW };

// A member's module state: kept between openings.
struct choice_state_t {
    int32_t selected; // choice index, 0..count-1
    lv_obj_t *panel;
    lv_obj_t *list;
    lv_obj_t *rows[CHOICE_MAX];
    gradient_label_t labels[CHOICE_MAX];
    gradient_label_t title;
    scroll_hints_t hints;
};

struct choice_page_t {
    choice_state_t *state;
    int32_t title_text;          // UI text id of the title
    int32_t count;               // number of choices
    const int32_t *choice_texts; // UI text ids; null: the languages' own names
    bool title_in_list;          // title as the list's first row (rows a quarter of the list)
    bool list_scrolls;
    choice_scroll_t scroll;
    bool hints;                  // scroll hints: up from hint_up_from, down up to hint_down_to
    int32_t hint_up_from;
    int32_t hint_down_to;
    int32_t (*initial)();                // choice selected at opening
    void (*log_select)(int32_t choice);  // the selection log line
    void (*enter)(int32_t choice);       // ENTER log line and action (the page then closes)
};

lv_obj_t *choice_create(const choice_page_t *page, lv_obj_t *parent);
void choice_on_key(const choice_page_t *page, uint32_t key);
void choice_destroy(const choice_page_t *page);

// Scroll target that centres a row at row_y of row_h in a list of list_h, kept within
// 0 .. max(0, scroll_y + scroll_bottom).
lv_coord_t choice_centre_target(lv_coord_t row_y, lv_coord_t row_h, lv_coord_t list_h, lv_coord_t scroll_y,
                                lv_coord_t scroll_bottom);

// The constant menu_page_t of a member record: its three operations call the form's.
#define CHOICE_PAGE_DESCRIPTOR(desc, member)                                                                           \
    static lv_obj_t *desc##_create(lv_obj_t *parent) { return choice_create(&member, parent); }                        \
    static void desc##_on_key(uint32_t key) { choice_on_key(&member, key); }                                           \
    static void desc##_destroy() { choice_destroy(&member); }                                                          \
    static const menu_page_t desc = {desc##_create, desc##_on_key, desc##_destroy}
