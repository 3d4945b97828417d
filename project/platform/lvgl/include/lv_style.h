// Style properties and shared style records: one table of every property (its name,
// value type, whether it inherits and whether it moves the layout), lv_style_t with its
// setters, and the selector encoding (part | state).
#pragma once
#include "lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct _lv_font_t;
typedef struct _lv_font_t lv_font_t;

typedef union {
    int32_t num;
    const void *ptr;
    lv_color_t color;
} lv_style_value_t;

// Property flags.
#define LV_STYLE_PROP_INHERIT (1 << 0)
#define LV_STYLE_PROP_LAYOUT_REFR (1 << 1)

// P(name, ID, C type, value field, flags)
#define LV_STYLE_PROP_TABLE(P)                                                                                         \
    P(width, WIDTH, lv_coord_t, num, LV_STYLE_PROP_LAYOUT_REFR)                                                        \
    P(min_width, MIN_WIDTH, lv_coord_t, num, LV_STYLE_PROP_LAYOUT_REFR)                                                \
    P(max_width, MAX_WIDTH, lv_coord_t, num, LV_STYLE_PROP_LAYOUT_REFR)                                                \
    P(height, HEIGHT, lv_coord_t, num, LV_STYLE_PROP_LAYOUT_REFR)                                                      \
    P(min_height, MIN_HEIGHT, lv_coord_t, num, LV_STYLE_PROP_LAYOUT_REFR)                                              \
    P(max_height, MAX_HEIGHT, lv_coord_t, num, LV_STYLE_PROP_LAYOUT_REFR)                                              \
    P(x, X, lv_coord_t, num, LV_STYLE_PROP_LAYOUT_REFR)                                                                \
    P(y, Y, lv_coord_t, num, LV_STYLE_PROP_LAYOUT_REFR)                                                                \
    P(align, ALIGN, lv_align_t, num, LV_STYLE_PROP_LAYOUT_REFR)                                                        \
    P(translate_x, TRANSLATE_X, lv_coord_t, num, LV_STYLE_PROP_LAYOUT_REFR)                                            \
    P(translate_y, TRANSLATE_Y, lv_coord_t, num, LV_STYLE_PROP_LAYOUT_REFR)                                            \
    P(transform_zoom, TRANSFORM_ZOOM, lv_coord_t, num, 0)                                                              \
    P(transform_angle, TRANSFORM_ANGLE, lv_coord_t, num, 0)                                                            \
    P(pad_top, PAD_TOP, lv_coord_t, num, LV_STYLE_PROP_LAYOUT_REFR)                                                    \
    P(pad_bottom, PAD_BOTTOM, lv_coord_t, num, LV_STYLE_PROP_LAYOUT_REFR)                                              \
    P(pad_left, PAD_LEFT, lv_coord_t, num, LV_STYLE_PROP_LAYOUT_REFR)                                                  \
    P(pad_right, PAD_RIGHT, lv_coord_t, num, LV_STYLE_PROP_LAYOUT_REFR)                                                \
    P(pad_row, PAD_ROW, lv_coord_t, num, LV_STYLE_PROP_LAYOUT_REFR)                                                    \
    P(pad_column, PAD_COLUMN, lv_coord_t, num, LV_STYLE_PROP_LAYOUT_REFR)                                              \
    P(bg_color, BG_COLOR, lv_color_t, color, 0)                                                                        \
    P(bg_opa, BG_OPA, lv_opa_t, num, 0)                                                                                \
    P(bg_grad_color, BG_GRAD_COLOR, lv_color_t, color, 0)                                                              \
    P(bg_grad_dir, BG_GRAD_DIR, lv_grad_dir_t, num, 0)                                                                 \
    P(bg_main_stop, BG_MAIN_STOP, lv_coord_t, num, 0)                                                                  \
    P(bg_grad_stop, BG_GRAD_STOP, lv_coord_t, num, 0)                                                                  \
    P(bg_img_src, BG_IMG_SRC, const void *, ptr, 0)                                                                    \
    P(bg_img_opa, BG_IMG_OPA, lv_opa_t, num, 0)                                                                        \
    P(bg_img_tiled, BG_IMG_TILED, bool, num, 0)                                                                        \
    P(border_color, BORDER_COLOR, lv_color_t, color, 0)                                                                \
    P(border_opa, BORDER_OPA, lv_opa_t, num, 0)                                                                        \
    P(border_width, BORDER_WIDTH, lv_coord_t, num, LV_STYLE_PROP_LAYOUT_REFR)                                          \
    P(border_side, BORDER_SIDE, lv_border_side_t, num, 0)                                                              \
    P(border_post, BORDER_POST, bool, num, 0)                                                                          \
    P(outline_width, OUTLINE_WIDTH, lv_coord_t, num, 0)                                                                \
    P(outline_color, OUTLINE_COLOR, lv_color_t, color, 0)                                                              \
    P(outline_opa, OUTLINE_OPA, lv_opa_t, num, 0)                                                                      \
    P(outline_pad, OUTLINE_PAD, lv_coord_t, num, 0)                                                                    \
    P(shadow_width, SHADOW_WIDTH, lv_coord_t, num, 0)                                                                  \
    P(shadow_ofs_x, SHADOW_OFS_X, lv_coord_t, num, 0)                                                                  \
    P(shadow_ofs_y, SHADOW_OFS_Y, lv_coord_t, num, 0)                                                                  \
    P(shadow_spread, SHADOW_SPREAD, lv_coord_t, num, 0)                                                                \
    P(shadow_color, SHADOW_COLOR, lv_color_t, color, 0)                                                                \
    P(shadow_opa, SHADOW_OPA, lv_opa_t, num, 0)                                                                        \
    P(img_opa, IMG_OPA, lv_opa_t, num, 0)                                                                              \
    P(img_recolor, IMG_RECOLOR, lv_color_t, color, 0)                                                                  \
    P(img_recolor_opa, IMG_RECOLOR_OPA, lv_opa_t, num, 0)                                                              \
    P(line_width, LINE_WIDTH, lv_coord_t, num, 0)                                                                      \
    P(line_dash_width, LINE_DASH_WIDTH, lv_coord_t, num, 0)                                                            \
    P(line_dash_gap, LINE_DASH_GAP, lv_coord_t, num, 0)                                                                \
    P(line_rounded, LINE_ROUNDED, bool, num, 0)                                                                        \
    P(line_color, LINE_COLOR, lv_color_t, color, 0)                                                                    \
    P(line_opa, LINE_OPA, lv_opa_t, num, 0)                                                                            \
    P(arc_width, ARC_WIDTH, lv_coord_t, num, 0)                                                                        \
    P(arc_rounded, ARC_ROUNDED, bool, num, 0)                                                                          \
    P(arc_color, ARC_COLOR, lv_color_t, color, 0)                                                                      \
    P(arc_opa, ARC_OPA, lv_opa_t, num, 0)                                                                              \
    P(text_color, TEXT_COLOR, lv_color_t, color, LV_STYLE_PROP_INHERIT)                                                \
    P(text_opa, TEXT_OPA, lv_opa_t, num, LV_STYLE_PROP_INHERIT)                                                        \
    P(text_font, TEXT_FONT, const lv_font_t *, ptr, LV_STYLE_PROP_INHERIT | LV_STYLE_PROP_LAYOUT_REFR)                 \
    P(text_letter_space, TEXT_LETTER_SPACE, lv_coord_t, num, LV_STYLE_PROP_INHERIT | LV_STYLE_PROP_LAYOUT_REFR)        \
    P(text_line_space, TEXT_LINE_SPACE, lv_coord_t, num, LV_STYLE_PROP_INHERIT | LV_STYLE_PROP_LAYOUT_REFR)            \
    P(text_decor, TEXT_DECOR, lv_text_decor_t, num, LV_STYLE_PROP_INHERIT)                                             \
    P(text_align, TEXT_ALIGN, lv_text_align_t, num, LV_STYLE_PROP_INHERIT | LV_STYLE_PROP_LAYOUT_REFR)                 \
    P(radius, RADIUS, lv_coord_t, num, 0)                                                                              \
    P(clip_corner, CLIP_CORNER, bool, num, 0)                                                                          \
    P(opa, OPA, lv_opa_t, num, 0)                                                                  \
    P(anim_time, ANIM_TIME, uint32_t, num, 0)                                                                          \
    P(anim_speed, ANIM_SPEED, uint32_t, num, 0)                                                                        \
    P(blend_mode, BLEND_MODE, lv_blend_mode_t, num, 0)                                                                 \
    P(layout, LAYOUT, uint16_t, num, LV_STYLE_PROP_LAYOUT_REFR)                                                        \
    P(base_dir, BASE_DIR, lv_base_dir_t, num, LV_STYLE_PROP_INHERIT | LV_STYLE_PROP_LAYOUT_REFR)                       \
    P(flex_flow, FLEX_FLOW, lv_flex_flow_t, num, LV_STYLE_PROP_LAYOUT_REFR)                                            \
    P(flex_main_place, FLEX_MAIN_PLACE, lv_flex_align_t, num, LV_STYLE_PROP_LAYOUT_REFR)                               \
    P(flex_cross_place, FLEX_CROSS_PLACE, lv_flex_align_t, num, LV_STYLE_PROP_LAYOUT_REFR)                             \
    P(flex_track_place, FLEX_TRACK_PLACE, lv_flex_align_t, num, LV_STYLE_PROP_LAYOUT_REFR)                             \
    P(flex_grow, FLEX_GROW, uint8_t, num, LV_STYLE_PROP_LAYOUT_REFR)

typedef uint16_t lv_style_prop_t;
#define LV_STYLE_PROP_ENUM(name, ID, type, field, flags) LV_STYLE_##ID,
enum { LV_STYLE_PROP_INV = 0, LV_STYLE_PROP_TABLE(LV_STYLE_PROP_ENUM) _LV_STYLE_LAST_BUILT_IN_PROP };
#undef LV_STYLE_PROP_ENUM
#define LV_STYLE_PROP_ANY 0xFFFF

// Value enumerations the properties use.
typedef uint8_t lv_align_t;
enum {
    LV_ALIGN_DEFAULT = 0,
    LV_ALIGN_TOP_LEFT,
    LV_ALIGN_TOP_MID,
    LV_ALIGN_TOP_RIGHT,
    LV_ALIGN_BOTTOM_LEFT,
    LV_ALIGN_BOTTOM_MID,
    LV_ALIGN_BOTTOM_RIGHT,
    LV_ALIGN_LEFT_MID,
    LV_ALIGN_RIGHT_MID,
    LV_ALIGN_CENTER,
    LV_ALIGN_OUT_TOP_LEFT,
    LV_ALIGN_OUT_TOP_MID,
    LV_ALIGN_OUT_TOP_RIGHT,
    LV_ALIGN_OUT_BOTTOM_LEFT,
    LV_ALIGN_OUT_BOTTOM_MID,
    LV_ALIGN_OUT_BOTTOM_RIGHT,
    LV_ALIGN_OUT_LEFT_TOP,
    LV_ALIGN_OUT_LEFT_MID,
    LV_ALIGN_OUT_LEFT_BOTTOM,
    LV_ALIGN_OUT_RIGHT_TOP,
    LV_ALIGN_OUT_RIGHT_MID,
    LV_ALIGN_OUT_RIGHT_BOTTOM,
};
typedef uint8_t lv_grad_dir_t;
enum { LV_GRAD_DIR_NONE = 0, LV_GRAD_DIR_VER = 1, LV_GRAD_DIR_HOR = 2 };
typedef uint8_t lv_border_side_t;
enum {
    LV_BORDER_SIDE_NONE = 0x00,
    LV_BORDER_SIDE_BOTTOM = 0x01,
    LV_BORDER_SIDE_TOP = 0x02,
    LV_BORDER_SIDE_LEFT = 0x04,
    LV_BORDER_SIDE_RIGHT = 0x08,
    LV_BORDER_SIDE_FULL = 0x0F,
    LV_BORDER_SIDE_INTERNAL = 0x10,
};
typedef uint8_t lv_text_align_t;
enum { LV_TEXT_ALIGN_AUTO = 0, LV_TEXT_ALIGN_LEFT, LV_TEXT_ALIGN_CENTER, LV_TEXT_ALIGN_RIGHT };
typedef uint8_t lv_text_decor_t;
enum { LV_TEXT_DECOR_NONE = 0x00, LV_TEXT_DECOR_UNDERLINE = 0x01, LV_TEXT_DECOR_STRIKETHROUGH = 0x02 };
typedef uint8_t lv_blend_mode_t;
enum { LV_BLEND_MODE_NORMAL = 0, LV_BLEND_MODE_ADDITIVE, LV_BLEND_MODE_SUBTRACTIVE, LV_BLEND_MODE_MULTIPLY };
typedef uint8_t lv_base_dir_t;
enum { LV_BASE_DIR_LTR = 0x00, LV_BASE_DIR_RTL = 0x01, LV_BASE_DIR_AUTO = 0x02 };
typedef uint8_t lv_flex_align_t;
enum {
    LV_FLEX_ALIGN_START = 0,
    LV_FLEX_ALIGN_END,
    LV_FLEX_ALIGN_CENTER,
    LV_FLEX_ALIGN_SPACE_EVENLY,
    LV_FLEX_ALIGN_SPACE_AROUND,
    LV_FLEX_ALIGN_SPACE_BETWEEN,
};
#define _LV_FLEX_COLUMN (1 << 0)
#define _LV_FLEX_WRAP (1 << 2)
#define _LV_FLEX_REVERSE (1 << 3)
typedef uint8_t lv_flex_flow_t;
enum {
    LV_FLEX_FLOW_ROW = 0x00,
    LV_FLEX_FLOW_COLUMN = _LV_FLEX_COLUMN,
    LV_FLEX_FLOW_ROW_WRAP = LV_FLEX_FLOW_ROW | _LV_FLEX_WRAP,
    LV_FLEX_FLOW_ROW_REVERSE = LV_FLEX_FLOW_ROW | _LV_FLEX_REVERSE,
    LV_FLEX_FLOW_ROW_WRAP_REVERSE = LV_FLEX_FLOW_ROW | _LV_FLEX_WRAP | _LV_FLEX_REVERSE,
    LV_FLEX_FLOW_COLUMN_WRAP = LV_FLEX_FLOW_COLUMN | _LV_FLEX_WRAP,
    LV_FLEX_FLOW_COLUMN_REVERSE = LV_FLEX_FLOW_COLUMN | _LV_FLEX_REVERSE,
    LV_FLEX_FLOW_COLUMN_WRAP_REVERSE = LV_FLEX_FLOW_COLUMN | _LV_FLEX_WRAP | _LV_FLEX_REVERSE,
};
// Layout ids: 0 none, LV_LAYOUT_FLEX the flex layout.
extern uint16_t LV_LAYOUT_FLEX;

// Selectors: part in bits 16..23, state in bits 0..15.
typedef uint32_t lv_style_selector_t;
typedef uint32_t lv_part_t;
enum {
    LV_PART_MAIN = 0x000000,
    LV_PART_SCROLLBAR = 0x010000,
    LV_PART_INDICATOR = 0x020000,
    LV_PART_KNOB = 0x030000,
    LV_PART_SELECTED = 0x040000,
    LV_PART_ITEMS = 0x050000,
    LV_PART_TICKS = 0x060000,
    LV_PART_CURSOR = 0x070000,
    LV_PART_CUSTOM_FIRST = 0x080000,
    LV_PART_ANY = 0x0F0000,
};
typedef uint16_t lv_state_t;
enum {
    LV_STATE_DEFAULT = 0x0000,
    LV_STATE_CHECKED = 0x0001,
    LV_STATE_FOCUSED = 0x0002,
    LV_STATE_FOCUS_KEY = 0x0004,
    LV_STATE_EDITED = 0x0008,
    LV_STATE_HOVERED = 0x0010,
    LV_STATE_PRESSED = 0x0020,
    LV_STATE_SCROLLED = 0x0040,
    LV_STATE_DISABLED = 0x0080,
    LV_STATE_USER_1 = 0x1000,
    LV_STATE_USER_2 = 0x2000,
    LV_STATE_USER_3 = 0x4000,
    LV_STATE_USER_4 = 0x8000,
    LV_STATE_ANY = 0xFFFF,
};

// A shared style: a small list of property values, owned by the caller's record.
typedef struct {
    void *props; // heap array of (property, value) pairs
    uint16_t prop_cnt;
    uint16_t sentinel;
    uint64_t has[2]; // bit p: property p (below 128) is in the list, so a miss needs no search
} lv_style_t;

void lv_style_init(lv_style_t *style);
void lv_style_reset(lv_style_t *style);
void lv_style_set_prop(lv_style_t *style, lv_style_prop_t prop, lv_style_value_t value);
bool lv_style_remove_prop(lv_style_t *style, lv_style_prop_t prop);
// LV_RES_OK with the value when the style holds the property.
lv_res_t lv_style_get_prop(const lv_style_t *style, lv_style_prop_t prop, lv_style_value_t *value);
bool lv_style_is_empty(const lv_style_t *style);
// Value used when no style sets the property.
lv_style_value_t lv_style_prop_get_default(lv_style_prop_t prop);
uint8_t lv_style_prop_get_flags(lv_style_prop_t prop);
const char *lv_style_prop_get_name(lv_style_prop_t prop);

#define LV_STYLE_SETTER(name, ID, type, field, flags)                                                                  \
    static inline void lv_style_set_##name(lv_style_t *style, type value)                                              \
    {                                                                                                                  \
        lv_style_value_t v;                                                                                            \
        v.ptr = NULL;                                                                                                  \
        v.field = (__typeof__(v.field))(value);                                                                        \
        lv_style_set_prop(style, LV_STYLE_##ID, v);                                                                    \
    }
LV_STYLE_PROP_TABLE(LV_STYLE_SETTER)
#undef LV_STYLE_SETTER

static inline void lv_style_set_pad_all(lv_style_t *s, lv_coord_t v)
{
    lv_style_set_pad_left(s, v);
    lv_style_set_pad_right(s, v);
    lv_style_set_pad_top(s, v);
    lv_style_set_pad_bottom(s, v);
}
static inline void lv_style_set_pad_hor(lv_style_t *s, lv_coord_t v)
{
    lv_style_set_pad_left(s, v);
    lv_style_set_pad_right(s, v);
}
static inline void lv_style_set_pad_ver(lv_style_t *s, lv_coord_t v)
{
    lv_style_set_pad_top(s, v);
    lv_style_set_pad_bottom(s, v);
}
static inline void lv_style_set_pad_gap(lv_style_t *s, lv_coord_t v)
{
    lv_style_set_pad_row(s, v);
    lv_style_set_pad_column(s, v);
}
static inline void lv_style_set_size(lv_style_t *s, lv_coord_t v)
{
    lv_style_set_width(s, v);
    lv_style_set_height(s, v);
}

#ifdef __cplusplus
}
#endif
