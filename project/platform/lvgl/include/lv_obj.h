// Objects: the tree of screens and children, flags and states, events, position, size,
// alignment and the flex layout, scrolling, styles attached to objects, and groups.
#pragma once
#include "lv_style.h"
#include "lv_timer.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _lv_obj_t lv_obj_t;
typedef struct _lv_disp_t lv_disp_t;
typedef struct _lv_indev_t lv_indev_t;
typedef struct _lv_group_t lv_group_t;
typedef struct _lv_draw_ctx_t lv_draw_ctx_t;

// ---- events -------------------------------------------------------------------------
typedef enum {
    LV_EVENT_ALL = 0,
    LV_EVENT_PRESSED,
    LV_EVENT_PRESSING,
    LV_EVENT_PRESS_LOST,
    LV_EVENT_SHORT_CLICKED,
    LV_EVENT_LONG_PRESSED,
    LV_EVENT_LONG_PRESSED_REPEAT,
    LV_EVENT_CLICKED,
    LV_EVENT_RELEASED,
    LV_EVENT_SCROLL_BEGIN,
    LV_EVENT_SCROLL_END,
    LV_EVENT_SCROLL,
    LV_EVENT_GESTURE,
    LV_EVENT_KEY,
    LV_EVENT_FOCUSED,
    LV_EVENT_DEFOCUSED,
    LV_EVENT_LEAVE,
    LV_EVENT_HIT_TEST,
    LV_EVENT_COVER_CHECK,
    LV_EVENT_REFR_EXT_DRAW_SIZE,
    LV_EVENT_DRAW_MAIN_BEGIN,
    LV_EVENT_DRAW_MAIN,
    LV_EVENT_DRAW_MAIN_END,
    LV_EVENT_DRAW_POST_BEGIN,
    LV_EVENT_DRAW_POST,
    LV_EVENT_DRAW_POST_END,
    LV_EVENT_DRAW_PART_BEGIN,
    LV_EVENT_DRAW_PART_END,
    LV_EVENT_VALUE_CHANGED,
    LV_EVENT_INSERT,
    LV_EVENT_REFRESH,
    LV_EVENT_READY,
    LV_EVENT_CANCEL,
    LV_EVENT_DELETE,
    LV_EVENT_CHILD_CHANGED,
    LV_EVENT_CHILD_CREATED,
    LV_EVENT_CHILD_DELETED,
    LV_EVENT_SCREEN_UNLOAD_START,
    LV_EVENT_SCREEN_LOAD_START,
    LV_EVENT_SCREEN_LOADED,
    LV_EVENT_SCREEN_UNLOADED,
    LV_EVENT_SIZE_CHANGED,
    LV_EVENT_STYLE_CHANGED,
    LV_EVENT_LAYOUT_CHANGED,
    LV_EVENT_GET_SELF_SIZE,
    _LV_EVENT_LAST,
    LV_EVENT_PREPROCESS = 0x80,
} lv_event_code_t;

typedef struct _lv_event_t {
    lv_obj_t *target;
    lv_obj_t *current_target;
    lv_event_code_t code;
    void *user_data;
    void *param;
    struct _lv_event_t *prev;
    uint8_t deleted : 1; // the target was deleted while the event ran
    uint8_t stop_processing : 1;
    uint8_t stop_bubbling : 1;
} lv_event_t;

typedef void (*lv_event_cb_t)(lv_event_t *e);

typedef struct _lv_event_dsc_t {
    lv_event_cb_t cb;
    void *user_data;
    lv_event_code_t filter;
} lv_event_dsc_t;

// Sends code to obj: the widget's own handling first, then the callbacks in the order
// they were added. LV_RES_INV when obj was deleted meanwhile.
lv_res_t lv_event_send(lv_obj_t *obj, lv_event_code_t event_code, void *param);
lv_event_dsc_t *lv_obj_add_event_cb(lv_obj_t *obj, lv_event_cb_t event_cb, lv_event_code_t filter, void *user_data);
bool lv_obj_remove_event_cb(lv_obj_t *obj, lv_event_cb_t event_cb);
bool lv_obj_remove_event_cb_with_user_data(lv_obj_t *obj, lv_event_cb_t event_cb, const void *user_data);
bool lv_obj_remove_event_dsc(lv_obj_t *obj, lv_event_dsc_t *event_dsc);
void *lv_obj_get_event_user_data(lv_obj_t *obj, lv_event_cb_t event_cb);
lv_obj_t *lv_event_get_target(lv_event_t *e);
lv_obj_t *lv_event_get_current_target(lv_event_t *e);
lv_event_code_t lv_event_get_code(lv_event_t *e);
void *lv_event_get_param(lv_event_t *e);
void *lv_event_get_user_data(lv_event_t *e);
void lv_event_stop_bubbling(lv_event_t *e);
void lv_event_stop_processing(lv_event_t *e);
// The key of an LV_EVENT_KEY, else 0.
uint32_t lv_event_get_key(lv_event_t *e);
lv_indev_t *lv_event_get_indev(lv_event_t *e);
// The live draw context of a DRAW_* event, else NULL.
lv_draw_ctx_t *lv_event_get_draw_ctx(lv_event_t *e);
const lv_area_t *lv_event_get_old_size(lv_event_t *e);
void lv_event_set_ext_draw_size(lv_event_t *e, lv_coord_t size);
uint32_t lv_event_register_id(void);

// ---- classes ------------------------------------------------------------------------
typedef struct _lv_obj_class_t {
    const struct _lv_obj_class_t *base_class;
    const char *name; // type name of the object-tree dump
    void (*constructor_cb)(const struct _lv_obj_class_t *class_p, lv_obj_t *obj);
    void (*destructor_cb)(const struct _lv_obj_class_t *class_p, lv_obj_t *obj);
    void (*event_cb)(const struct _lv_obj_class_t *class_p, lv_event_t *e);
    lv_coord_t width_def;
    lv_coord_t height_def;
    uint8_t group_def; // 1: new objects join the default group
} lv_obj_class_t;

extern const lv_obj_class_t lv_obj_class;

// ---- flags --------------------------------------------------------------------------
typedef uint32_t lv_obj_flag_t;
enum {
    LV_OBJ_FLAG_HIDDEN = (1L << 0),
    LV_OBJ_FLAG_CLICKABLE = (1L << 1),
    LV_OBJ_FLAG_CLICK_FOCUSABLE = (1L << 2),
    LV_OBJ_FLAG_CHECKABLE = (1L << 3),
    LV_OBJ_FLAG_SCROLLABLE = (1L << 4),
    LV_OBJ_FLAG_SCROLL_ELASTIC = (1L << 5),
    LV_OBJ_FLAG_SCROLL_MOMENTUM = (1L << 6),
    LV_OBJ_FLAG_SCROLL_ONE = (1L << 7),
    LV_OBJ_FLAG_SCROLL_CHAIN_HOR = (1L << 8),
    LV_OBJ_FLAG_SCROLL_CHAIN_VER = (1L << 9),
    LV_OBJ_FLAG_SCROLL_CHAIN = (LV_OBJ_FLAG_SCROLL_CHAIN_HOR | LV_OBJ_FLAG_SCROLL_CHAIN_VER),
    LV_OBJ_FLAG_SCROLL_ON_FOCUS = (1L << 10),
    LV_OBJ_FLAG_SCROLL_WITH_ARROW = (1L << 11),
    LV_OBJ_FLAG_SNAPPABLE = (1L << 12),
    LV_OBJ_FLAG_PRESS_LOCK = (1L << 13),
    LV_OBJ_FLAG_EVENT_BUBBLE = (1L << 14),
    LV_OBJ_FLAG_GESTURE_BUBBLE = (1L << 15),
    LV_OBJ_FLAG_ADV_HITTEST = (1L << 16),
    LV_OBJ_FLAG_IGNORE_LAYOUT = (1L << 17),
    LV_OBJ_FLAG_FLOATING = (1L << 18),
    LV_OBJ_FLAG_OVERFLOW_VISIBLE = (1L << 19),
    LV_OBJ_FLAG_LAYOUT_1 = (1L << 23),
    LV_OBJ_FLAG_LAYOUT_2 = (1L << 24),
    LV_OBJ_FLAG_WIDGET_1 = (1L << 25),
    LV_OBJ_FLAG_WIDGET_2 = (1L << 26),
    LV_OBJ_FLAG_USER_1 = (1L << 27),
    LV_OBJ_FLAG_USER_2 = (1L << 28),
    LV_OBJ_FLAG_USER_3 = (1L << 29),
    LV_OBJ_FLAG_USER_4 = (1L << 30),
};
#define LV_OBJ_FLAG_FLEX_IN_NEW_TRACK LV_OBJ_FLAG_LAYOUT_1

// ---- tree ---------------------------------------------------------------------------
// A child of parent with the default theme applied; parent NULL makes a screen.
lv_obj_t *lv_obj_create(lv_obj_t *parent);
// Deletes obj and its children (each gets LV_EVENT_DELETE); safe inside callbacks.
void lv_obj_del(lv_obj_t *obj);
void lv_obj_del_async(lv_obj_t *obj);
void lv_obj_del_delayed(lv_obj_t *obj, uint32_t delay_ms);
void lv_obj_clean(lv_obj_t *obj);
void lv_obj_set_parent(lv_obj_t *obj, lv_obj_t *parent);
void lv_obj_move_to_index(lv_obj_t *obj, int32_t index);
void lv_obj_move_foreground(lv_obj_t *obj);
void lv_obj_move_background(lv_obj_t *obj);
void lv_obj_swap(lv_obj_t *obj1, lv_obj_t *obj2);
lv_obj_t *lv_obj_get_screen(const lv_obj_t *obj);
lv_disp_t *lv_obj_get_disp(const lv_obj_t *obj);
lv_obj_t *lv_obj_get_parent(const lv_obj_t *obj);
// Child at index (negative counts from the end), or NULL.
lv_obj_t *lv_obj_get_child(const lv_obj_t *obj, int32_t id);
uint32_t lv_obj_get_child_cnt(const lv_obj_t *obj);
uint32_t lv_obj_get_index(const lv_obj_t *obj);
bool lv_obj_is_valid(const lv_obj_t *obj);
bool lv_obj_check_type(const lv_obj_t *obj, const lv_obj_class_t *class_p);
bool lv_obj_has_class(const lv_obj_t *obj, const lv_obj_class_t *class_p);
const lv_obj_class_t *lv_obj_get_class(const lv_obj_t *obj);
void lv_obj_set_user_data(lv_obj_t *obj, void *user_data);
void *lv_obj_get_user_data(lv_obj_t *obj);
lv_group_t *lv_obj_get_group(const lv_obj_t *obj);

void lv_obj_add_flag(lv_obj_t *obj, lv_obj_flag_t f);
void lv_obj_clear_flag(lv_obj_t *obj, lv_obj_flag_t f);
bool lv_obj_has_flag(const lv_obj_t *obj, lv_obj_flag_t f);
bool lv_obj_has_flag_any(const lv_obj_t *obj, lv_obj_flag_t f);
void lv_obj_add_state(lv_obj_t *obj, lv_state_t state);
void lv_obj_clear_state(lv_obj_t *obj, lv_state_t state);
lv_state_t lv_obj_get_state(const lv_obj_t *obj);
bool lv_obj_has_state(const lv_obj_t *obj, lv_state_t state);

// ---- position, size and layout ------------------------------------------------------
void lv_obj_set_pos(lv_obj_t *obj, lv_coord_t x, lv_coord_t y);
void lv_obj_set_x(lv_obj_t *obj, lv_coord_t x);
void lv_obj_set_y(lv_obj_t *obj, lv_coord_t y);
void lv_obj_set_size(lv_obj_t *obj, lv_coord_t w, lv_coord_t h);
void lv_obj_set_width(lv_obj_t *obj, lv_coord_t w);
void lv_obj_set_height(lv_obj_t *obj, lv_coord_t h);
void lv_obj_set_content_width(lv_obj_t *obj, lv_coord_t w);
void lv_obj_set_content_height(lv_obj_t *obj, lv_coord_t h);
void lv_obj_set_layout(lv_obj_t *obj, uint32_t layout);
void lv_obj_set_align(lv_obj_t *obj, lv_align_t align);
void lv_obj_align(lv_obj_t *obj, lv_align_t align, lv_coord_t x_ofs, lv_coord_t y_ofs);
// Places obj once against base (its parent when NULL), after updating the layout.
void lv_obj_align_to(lv_obj_t *obj, const lv_obj_t *base, lv_align_t align, lv_coord_t x_ofs, lv_coord_t y_ofs);
static inline void lv_obj_center(lv_obj_t *obj) { lv_obj_align(obj, LV_ALIGN_CENTER, 0, 0); }
void lv_obj_get_coords(const lv_obj_t *obj, lv_area_t *coords);
lv_coord_t lv_obj_get_x(const lv_obj_t *obj);
lv_coord_t lv_obj_get_x2(const lv_obj_t *obj);
lv_coord_t lv_obj_get_y(const lv_obj_t *obj);
lv_coord_t lv_obj_get_y2(const lv_obj_t *obj);
lv_coord_t lv_obj_get_x_aligned(const lv_obj_t *obj);
lv_coord_t lv_obj_get_y_aligned(const lv_obj_t *obj);
lv_coord_t lv_obj_get_width(const lv_obj_t *obj);
lv_coord_t lv_obj_get_height(const lv_obj_t *obj);
lv_coord_t lv_obj_get_content_width(const lv_obj_t *obj);
lv_coord_t lv_obj_get_content_height(const lv_obj_t *obj);
void lv_obj_get_content_coords(const lv_obj_t *obj, lv_area_t *area);
lv_coord_t lv_obj_get_self_width(const lv_obj_t *obj);
lv_coord_t lv_obj_get_self_height(const lv_obj_t *obj);
// Recomputes the content size of a widget whose content changed; true when it did.
bool lv_obj_refresh_self_size(lv_obj_t *obj);
void lv_obj_refr_pos(lv_obj_t *obj);
bool lv_obj_refr_size(lv_obj_t *obj);
void lv_obj_move_to(lv_obj_t *obj, lv_coord_t x, lv_coord_t y);
void lv_obj_move_children_by(lv_obj_t *obj, lv_coord_t x_diff, lv_coord_t y_diff, bool ignore_floating);
void lv_obj_mark_layout_as_dirty(lv_obj_t *obj);
// Brings the coordinates of obj's screen up to date (layout is lazy).
void lv_obj_update_layout(const lv_obj_t *obj);
bool lv_obj_is_layout_positioned(const lv_obj_t *obj);
void lv_obj_invalidate(const lv_obj_t *obj);
void lv_obj_invalidate_area(const lv_obj_t *obj, const lv_area_t *area);
bool lv_obj_area_is_visible(const lv_obj_t *obj, lv_area_t *area);
bool lv_obj_is_visible(const lv_obj_t *obj);
bool lv_obj_hit_test(lv_obj_t *obj, const lv_point_t *point);
void lv_obj_set_ext_click_area(lv_obj_t *obj, lv_coord_t size);

// Flex.
void lv_flex_init(void);
void lv_obj_set_flex_flow(lv_obj_t *obj, lv_flex_flow_t flow);
void lv_obj_set_flex_align(lv_obj_t *obj, lv_flex_align_t main_place, lv_flex_align_t cross_place,
                           lv_flex_align_t track_cross_place);
void lv_obj_set_flex_grow(lv_obj_t *obj, uint8_t grow);

// ---- scrolling ----------------------------------------------------------------------
typedef uint8_t lv_scrollbar_mode_t;
enum { LV_SCROLLBAR_MODE_OFF, LV_SCROLLBAR_MODE_ON, LV_SCROLLBAR_MODE_ACTIVE, LV_SCROLLBAR_MODE_AUTO };
typedef uint8_t lv_scroll_snap_t;
enum { LV_SCROLL_SNAP_NONE, LV_SCROLL_SNAP_START, LV_SCROLL_SNAP_END, LV_SCROLL_SNAP_CENTER };

void lv_obj_set_scrollbar_mode(lv_obj_t *obj, lv_scrollbar_mode_t mode);
lv_scrollbar_mode_t lv_obj_get_scrollbar_mode(const lv_obj_t *obj);
void lv_obj_set_scroll_dir(lv_obj_t *obj, lv_dir_t dir);
lv_dir_t lv_obj_get_scroll_dir(const lv_obj_t *obj);
void lv_obj_set_scroll_snap_x(lv_obj_t *obj, lv_scroll_snap_t align);
void lv_obj_set_scroll_snap_y(lv_obj_t *obj, lv_scroll_snap_t align);
lv_scroll_snap_t lv_obj_get_scroll_snap_x(const lv_obj_t *obj);
lv_scroll_snap_t lv_obj_get_scroll_snap_y(const lv_obj_t *obj);
lv_coord_t lv_obj_get_scroll_x(const lv_obj_t *obj);
lv_coord_t lv_obj_get_scroll_y(const lv_obj_t *obj);
lv_coord_t lv_obj_get_scroll_top(lv_obj_t *obj);
lv_coord_t lv_obj_get_scroll_bottom(lv_obj_t *obj);
lv_coord_t lv_obj_get_scroll_left(lv_obj_t *obj);
lv_coord_t lv_obj_get_scroll_right(lv_obj_t *obj);
// Moves the content by (dx, dy): positive values show what is above or left.
void lv_obj_scroll_by(lv_obj_t *obj, lv_coord_t dx, lv_coord_t dy, lv_anim_enable_t anim_en);
void lv_obj_scroll_by_bounded(lv_obj_t *obj, lv_coord_t dx, lv_coord_t dy, lv_anim_enable_t anim_en);
void lv_obj_scroll_to(lv_obj_t *obj, lv_coord_t x, lv_coord_t y, lv_anim_enable_t anim_en);
void lv_obj_scroll_to_x(lv_obj_t *obj, lv_coord_t x, lv_anim_enable_t anim_en);
void lv_obj_scroll_to_y(lv_obj_t *obj, lv_coord_t y, lv_anim_enable_t anim_en);
// Scrolls obj's parent so obj is visible (respecting the parent's snap and direction).
void lv_obj_scroll_to_view(lv_obj_t *obj, lv_anim_enable_t anim_en);
void lv_obj_scroll_to_view_recursive(lv_obj_t *obj, lv_anim_enable_t anim_en);
bool lv_obj_is_scrolling(const lv_obj_t *obj);
void lv_obj_update_snap(lv_obj_t *obj, lv_anim_enable_t anim_en);
void lv_obj_readjust_scroll(lv_obj_t *obj, lv_anim_enable_t anim_en);

// ---- styles on objects --------------------------------------------------------------
void lv_obj_add_style(lv_obj_t *obj, lv_style_t *style, lv_style_selector_t selector);
// Removes style (NULL: any) at selector (LV_PART_ANY | LV_STATE_ANY: every selector).
void lv_obj_remove_style(lv_obj_t *obj, lv_style_t *style, lv_style_selector_t selector);
void lv_obj_remove_style_all(lv_obj_t *obj);
// Tells every object using style (NULL: all styles) that it changed.
void lv_obj_report_style_change(lv_style_t *style);
void lv_obj_refresh_style(lv_obj_t *obj, lv_part_t part, lv_style_prop_t prop);
void lv_obj_enable_style_refresh(bool en);
// The value in effect: local and added styles by priority, then inheritance, then defaults.
lv_style_value_t lv_obj_get_style_prop(const lv_obj_t *obj, lv_part_t part, lv_style_prop_t prop);
void lv_obj_set_local_style_prop(lv_obj_t *obj, lv_style_prop_t prop, lv_style_value_t value,
                                 lv_style_selector_t selector);
lv_res_t lv_obj_get_local_style_prop(lv_obj_t *obj, lv_style_prop_t prop, lv_style_value_t *value,
                                     lv_style_selector_t selector);
bool lv_obj_remove_local_style_prop(lv_obj_t *obj, lv_style_prop_t prop, lv_style_selector_t selector);
static inline lv_state_t lv_obj_style_get_selector_state(lv_style_selector_t selector)
{
    return (lv_state_t)(selector & 0xFFFF);
}
static inline lv_part_t lv_obj_style_get_selector_part(lv_style_selector_t selector) { return selector & 0xFF0000; }

#define LV_OBJ_STYLE_ACCESSORS(name, ID, type, field, flags)                                                           \
    static inline void lv_obj_set_style_##name(lv_obj_t *obj, type value, lv_style_selector_t selector)               \
    {                                                                                                                  \
        lv_style_value_t v;                                                                                            \
        v.ptr = NULL;                                                                                                  \
        v.field = (__typeof__(v.field))(value);                                                                        \
        lv_obj_set_local_style_prop(obj, LV_STYLE_##ID, v, selector);                                                  \
    }                                                                                                                  \
    static inline type lv_obj_get_style_##name(const lv_obj_t *obj, uint32_t part)                                     \
    {                                                                                                                  \
        return (type)lv_obj_get_style_prop(obj, part, LV_STYLE_##ID).field;                                            \
    }
LV_STYLE_PROP_TABLE(LV_OBJ_STYLE_ACCESSORS)
#undef LV_OBJ_STYLE_ACCESSORS

static inline void lv_obj_set_style_pad_all(lv_obj_t *obj, lv_coord_t v, lv_style_selector_t s)
{
    lv_obj_set_style_pad_left(obj, v, s);
    lv_obj_set_style_pad_right(obj, v, s);
    lv_obj_set_style_pad_top(obj, v, s);
    lv_obj_set_style_pad_bottom(obj, v, s);
}
static inline void lv_obj_set_style_pad_hor(lv_obj_t *obj, lv_coord_t v, lv_style_selector_t s)
{
    lv_obj_set_style_pad_left(obj, v, s);
    lv_obj_set_style_pad_right(obj, v, s);
}
static inline void lv_obj_set_style_pad_ver(lv_obj_t *obj, lv_coord_t v, lv_style_selector_t s)
{
    lv_obj_set_style_pad_top(obj, v, s);
    lv_obj_set_style_pad_bottom(obj, v, s);
}
static inline void lv_obj_set_style_pad_gap(lv_obj_t *obj, lv_coord_t v, lv_style_selector_t s)
{
    lv_obj_set_style_pad_row(obj, v, s);
    lv_obj_set_style_pad_column(obj, v, s);
}
static inline void lv_obj_set_style_size(lv_obj_t *obj, lv_coord_t v, lv_style_selector_t s)
{
    lv_obj_set_style_width(obj, v, s);
    lv_obj_set_style_height(obj, v, s);
}

// ---- groups -------------------------------------------------------------------------
typedef uint8_t lv_key_t;
enum {
    LV_KEY_UP = 17,
    LV_KEY_DOWN = 18,
    LV_KEY_RIGHT = 19,
    LV_KEY_LEFT = 20,
    LV_KEY_ESC = 27,
    LV_KEY_DEL = 127,
    LV_KEY_BACKSPACE = 8,
    LV_KEY_ENTER = 10,
    LV_KEY_NEXT = 9,
    LV_KEY_PREV = 11,
    LV_KEY_HOME = 2,
    LV_KEY_END = 3,
};

typedef void (*lv_group_focus_cb_t)(lv_group_t *);

lv_group_t *lv_group_create(void);
void lv_group_del(lv_group_t *group);
void lv_group_set_default(lv_group_t *group);
lv_group_t *lv_group_get_default(void);
// Adds obj (leaving any other group); the first object added gets the focus.
void lv_group_add_obj(lv_group_t *group, lv_obj_t *obj);
void lv_group_remove_obj(lv_obj_t *obj);
void lv_group_remove_all_objs(lv_group_t *group);
void lv_group_focus_obj(lv_obj_t *obj);
void lv_group_focus_next(lv_group_t *group);
void lv_group_focus_prev(lv_group_t *group);
void lv_group_focus_freeze(lv_group_t *group, bool en);
// Sends LV_EVENT_KEY with c to the focused object.
lv_res_t lv_group_send_data(lv_group_t *group, uint32_t c);
void lv_group_set_focus_cb(lv_group_t *group, lv_group_focus_cb_t focus_cb);
void lv_group_set_editing(lv_group_t *group, bool edit);
bool lv_group_get_editing(const lv_group_t *group);
void lv_group_set_wrap(lv_group_t *group, bool en);
lv_obj_t *lv_group_get_focused(const lv_group_t *group);
uint32_t lv_group_get_obj_count(lv_group_t *group);

#ifdef __cplusplus
}
#endif
