// Drawing: the draw context of one band being rendered (its buffer, buffer area and clip
// area), the rectangle, label, image and line descriptors, and the draw calls widgets
// and draw-event callbacks make.
#pragma once
#include "lv_font.h"
#include "lv_style.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t lv_text_flag_t;
enum { LV_TEXT_FLAG_NONE = 0x00, LV_TEXT_FLAG_RECOLOR = 0x01, LV_TEXT_FLAG_EXPAND = 0x02, LV_TEXT_FLAG_FIT = 0x04 };

typedef struct {
    lv_coord_t radius;
    lv_blend_mode_t blend_mode;
    lv_color_t bg_color;
    lv_color_t bg_grad_color;
    lv_grad_dir_t bg_grad_dir;
    lv_opa_t bg_opa;
    const void *bg_img_src;
    lv_opa_t bg_img_opa;
    bool bg_img_tiled;
    lv_color_t border_color;
    lv_coord_t border_width;
    lv_opa_t border_opa;
    lv_border_side_t border_side;
    bool border_post;
    lv_color_t outline_color;
    lv_coord_t outline_width;
    lv_coord_t outline_pad;
    lv_opa_t outline_opa;
} lv_draw_rect_dsc_t;

typedef struct {
    const lv_font_t *font;
    uint32_t sel_start;
    uint32_t sel_end;
    lv_color_t color;
    lv_color_t sel_color;
    lv_color_t sel_bg_color;
    lv_coord_t line_space;
    lv_coord_t letter_space;
    lv_coord_t ofs_x;
    lv_coord_t ofs_y;
    lv_opa_t opa;
    lv_base_dir_t bidi_dir;
    lv_text_align_t align;
    lv_text_flag_t flag;
    lv_text_decor_t decor;
    lv_blend_mode_t blend_mode;
} lv_draw_label_dsc_t;

typedef struct {
    int16_t angle;
    uint16_t zoom; // 256 = 1x
    lv_point_t pivot;
    lv_color_t recolor;
    lv_opa_t recolor_opa;
    lv_opa_t opa;
    lv_blend_mode_t blend_mode;
    int32_t frame_id;
    uint8_t antialias : 1;
} lv_draw_img_dsc_t;

typedef struct {
    lv_color_t color;
    lv_coord_t width;
    lv_coord_t dash_width;
    lv_coord_t dash_gap;
    lv_opa_t opa;
    lv_blend_mode_t blend_mode;
    uint8_t round_start : 1;
    uint8_t round_end : 1;
    uint8_t raw_end : 1;
} lv_draw_line_dsc_t;

typedef struct {
    lv_coord_t x_ofs;
    lv_coord_t y_ofs;
} lv_draw_label_hint_t;

// One band of a refresh: pixels of buf_area in buf; drawing is limited to clip_area,
// which draw-event callbacks may point elsewhere and restore.
struct _lv_draw_ctx_t {
    void *buf;
    lv_area_t *buf_area;
    const lv_area_t *clip_area;
    void (*draw_rect)(struct _lv_draw_ctx_t *ctx, const lv_draw_rect_dsc_t *dsc, const lv_area_t *coords);
    void (*draw_label)(struct _lv_draw_ctx_t *ctx, const lv_draw_label_dsc_t *dsc, const lv_area_t *coords,
                       const char *txt);
    void (*draw_img)(struct _lv_draw_ctx_t *ctx, const lv_draw_img_dsc_t *dsc, const lv_area_t *coords,
                     const void *src);
    void (*draw_line)(struct _lv_draw_ctx_t *ctx, const lv_draw_line_dsc_t *dsc, const lv_point_t *point1,
                      const lv_point_t *point2);
    void *user_data;
};
#ifndef LV_DRAW_CTX_TYPEDEF
#define LV_DRAW_CTX_TYPEDEF
typedef struct _lv_draw_ctx_t lv_draw_ctx_t;
#endif

void lv_draw_rect_dsc_init(lv_draw_rect_dsc_t *dsc);
void lv_draw_label_dsc_init(lv_draw_label_dsc_t *dsc);
void lv_draw_img_dsc_init(lv_draw_img_dsc_t *dsc);
void lv_draw_line_dsc_init(lv_draw_line_dsc_t *dsc);
void lv_draw_rect(lv_draw_ctx_t *draw_ctx, const lv_draw_rect_dsc_t *dsc, const lv_area_t *coords);
void lv_draw_label(lv_draw_ctx_t *draw_ctx, const lv_draw_label_dsc_t *dsc, const lv_area_t *coords,
                   const char *txt, lv_draw_label_hint_t *hint);
void lv_draw_img(lv_draw_ctx_t *draw_ctx, const lv_draw_img_dsc_t *dsc, const lv_area_t *coords, const void *src);
void lv_draw_line(lv_draw_ctx_t *draw_ctx, const lv_draw_line_dsc_t *dsc, const lv_point_t *point1,
                  const lv_point_t *point2);

#ifdef __cplusplus
}
#endif
