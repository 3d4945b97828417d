// The software renderer's draw context: rectangles, text, images and lines drawn
// into the band's pixels (see the lv_draw_sw_*.cpp files).
#include "lv_internal.h"

void _lv_draw_sw_rect(lv_draw_ctx_t *ctx, const lv_draw_rect_dsc_t *dsc, const lv_area_t *coords);
void _lv_draw_sw_label(lv_draw_ctx_t *ctx, const lv_draw_label_dsc_t *dsc, const lv_area_t *coords, const char *txt);
void _lv_draw_sw_img(lv_draw_ctx_t *ctx, const lv_draw_img_dsc_t *dsc, const lv_area_t *coords, const void *src);
void _lv_draw_sw_line(lv_draw_ctx_t *ctx, const lv_draw_line_dsc_t *dsc, const lv_point_t *p1, const lv_point_t *p2);

void _lv_draw_sw_ctx_init(lv_draw_ctx_t *ctx)
{
    *ctx = lv_draw_ctx_t{};
    ctx->draw_rect = _lv_draw_sw_rect;
    ctx->draw_label = _lv_draw_sw_label;
    ctx->draw_img = _lv_draw_sw_img;
    ctx->draw_line = _lv_draw_sw_line;
}
