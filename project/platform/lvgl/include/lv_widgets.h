// Widgets the screen programs use: label (with its long modes), image, line, bar, button
// and text area; and the FreeType font adapter.
#pragma once
#include "lv_hal.h"
#include "lv_img.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- label --------------------------------------------------------------------------
typedef uint8_t lv_label_long_mode_t;
enum {
    LV_LABEL_LONG_WRAP,
    LV_LABEL_LONG_DOT,
    LV_LABEL_LONG_SCROLL,
    LV_LABEL_LONG_SCROLL_CIRCULAR,
    LV_LABEL_LONG_CLIP,
};
#define LV_LABEL_DOT_NUM 3
extern const lv_obj_class_t lv_label_class;
lv_obj_t *lv_label_create(lv_obj_t *parent);
void lv_label_set_text(lv_obj_t *obj, const char *text);
void lv_label_set_text_fmt(lv_obj_t *obj, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void lv_label_set_text_static(lv_obj_t *obj, const char *text);
// The label's text; in LONG_DOT mode with the dots written into it.
char *lv_label_get_text(const lv_obj_t *obj);
void lv_label_set_long_mode(lv_obj_t *obj, lv_label_long_mode_t long_mode);
lv_label_long_mode_t lv_label_get_long_mode(const lv_obj_t *obj);
void lv_label_set_recolor(lv_obj_t *obj, bool en);
// Index of the letter shown at pos (relative to the label).
uint32_t lv_label_get_letter_on(const lv_obj_t *obj, lv_point_t *pos_in);
void lv_label_ins_text(lv_obj_t *obj, uint32_t pos, const char *txt);

// Size of txt in font with the spacing, wrapped at max_width.
void lv_txt_get_size(lv_point_t *size_res, const char *text, const lv_font_t *font, lv_coord_t letter_space,
                     lv_coord_t line_space, lv_coord_t max_width, lv_text_flag_t flag);
lv_coord_t lv_txt_get_width(const char *txt, uint32_t length, const lv_font_t *font, lv_coord_t letter_space,
                            lv_text_flag_t flag);

// ---- image --------------------------------------------------------------------------
extern const lv_obj_class_t lv_img_class;
lv_obj_t *lv_img_create(lv_obj_t *parent);
// A "P:/..." or "A:/..." path (copied), an lv_img_dsc_t (kept by pointer) or NULL.
void lv_img_set_src(lv_obj_t *obj, const void *src);
const void *lv_img_get_src(lv_obj_t *obj);
void lv_img_set_zoom(lv_obj_t *obj, uint16_t zoom);
uint16_t lv_img_get_zoom(lv_obj_t *obj);
void lv_img_set_angle(lv_obj_t *obj, int16_t angle);
void lv_img_set_pivot(lv_obj_t *obj, lv_coord_t x, lv_coord_t y);
void lv_img_get_pivot(lv_obj_t *obj, lv_point_t *pivot);
void lv_img_set_offset_x(lv_obj_t *obj, lv_coord_t x);
void lv_img_set_offset_y(lv_obj_t *obj, lv_coord_t y);
void lv_img_set_antialias(lv_obj_t *obj, bool antialias);

// ---- line ---------------------------------------------------------------------------
extern const lv_obj_class_t lv_line_class;
lv_obj_t *lv_line_create(lv_obj_t *parent);
// Keeps points by pointer: the array must outlive the line.
void lv_line_set_points(lv_obj_t *obj, const lv_point_t points[], uint16_t point_num);
void lv_line_set_y_invert(lv_obj_t *obj, bool en);

// ---- bar ----------------------------------------------------------------------------
typedef uint8_t lv_bar_mode_t;
enum { LV_BAR_MODE_NORMAL, LV_BAR_MODE_SYMMETRICAL, LV_BAR_MODE_RANGE };
extern const lv_obj_class_t lv_bar_class;
lv_obj_t *lv_bar_create(lv_obj_t *parent);
void lv_bar_set_value(lv_obj_t *obj, int32_t value, lv_anim_enable_t anim);
void lv_bar_set_start_value(lv_obj_t *obj, int32_t start_value, lv_anim_enable_t anim);
void lv_bar_set_range(lv_obj_t *obj, int32_t min, int32_t max);
void lv_bar_set_mode(lv_obj_t *obj, lv_bar_mode_t mode);
int32_t lv_bar_get_value(const lv_obj_t *obj);
int32_t lv_bar_get_min_value(const lv_obj_t *obj);
int32_t lv_bar_get_max_value(const lv_obj_t *obj);

// ---- button -------------------------------------------------------------------------
extern const lv_obj_class_t lv_btn_class;
lv_obj_t *lv_btn_create(lv_obj_t *parent);

// ---- text area ----------------------------------------------------------------------
extern const lv_obj_class_t lv_textarea_class;
lv_obj_t *lv_textarea_create(lv_obj_t *parent);
void lv_textarea_set_text(lv_obj_t *obj, const char *txt);
void lv_textarea_add_text(lv_obj_t *obj, const char *txt);
void lv_textarea_add_char(lv_obj_t *obj, uint32_t c);
const char *lv_textarea_get_text(const lv_obj_t *obj);
void lv_textarea_set_placeholder_text(lv_obj_t *obj, const char *txt);
void lv_textarea_set_one_line(lv_obj_t *obj, bool en);
void lv_textarea_set_max_length(lv_obj_t *obj, uint32_t num);
lv_obj_t *lv_textarea_get_label(const lv_obj_t *obj);

// ---- FreeType fonts -----------------------------------------------------------------
typedef enum {
    FT_FONT_STYLE_NORMAL = 0,
    FT_FONT_STYLE_ITALIC = 1 << 0,
    FT_FONT_STYLE_BOLD = 1 << 1,
} LV_FT_FONT_STYLE;

typedef struct {
    const char *name; // font file
    const void *mem;  // or the font file in memory
    size_t mem_size;
    lv_font_t *font; // out: the font, when lv_ft_font_init succeeds
    uint16_t weight; // pixel size
    uint16_t style;
} lv_ft_info_t;

bool lv_freetype_init(uint16_t max_faces, uint16_t max_sizes, uint32_t max_bytes);
void lv_freetype_destroy(void);
bool lv_ft_font_init(lv_ft_info_t *info);
void lv_ft_font_destroy(lv_font_t *font);

#ifdef __cplusplus
}
#endif
