// Draw calls: descriptor defaults, and dispatch of each call to the draw context's
// operation for it (the software renderer, or a test's recording context).
#include <cstring>

#include "lv_internal.h"

void lv_draw_rect_dsc_init(lv_draw_rect_dsc_t *dsc)
{
    memset(dsc, 0, sizeof(*dsc));
    dsc->bg_color = lv_color_white();
    dsc->bg_grad_color = lv_color_black();
    dsc->border_color = lv_color_black();
    dsc->outline_color = lv_color_black();
    dsc->bg_opa = LV_OPA_COVER;
    dsc->bg_img_opa = LV_OPA_COVER;
    dsc->border_opa = LV_OPA_COVER;
    dsc->outline_opa = LV_OPA_COVER;
    dsc->border_side = LV_BORDER_SIDE_FULL;
}

void lv_draw_label_dsc_init(lv_draw_label_dsc_t *dsc)
{
    memset(dsc, 0, sizeof(*dsc));
    dsc->opa = LV_OPA_COVER;
    dsc->color = lv_color_black();
    dsc->font = LV_FONT_DEFAULT;
    dsc->sel_start = 0xFFFF;
    dsc->sel_end = 0xFFFF;
    dsc->sel_color = lv_color_black();
    dsc->sel_bg_color = lv_palette_main(LV_PALETTE_BLUE);
}

void lv_draw_img_dsc_init(lv_draw_img_dsc_t *dsc)
{
    memset(dsc, 0, sizeof(*dsc));
    dsc->recolor = lv_color_black();
    dsc->opa = LV_OPA_COVER;
    dsc->zoom = 256;
    dsc->antialias = 1;
}

void lv_draw_line_dsc_init(lv_draw_line_dsc_t *dsc)
{
    memset(dsc, 0, sizeof(*dsc));
    dsc->width = 1;
    dsc->opa = LV_OPA_COVER;
    dsc->color = lv_color_black();
}

void lv_draw_rect(lv_draw_ctx_t *ctx, const lv_draw_rect_dsc_t *dsc, const lv_area_t *coords)
{
    if(lv_area_get_width(coords) < 1 || lv_area_get_height(coords) < 1) return;
    if(ctx->draw_rect) ctx->draw_rect(ctx, dsc, coords);
}

void lv_draw_label(lv_draw_ctx_t *ctx, const lv_draw_label_dsc_t *dsc, const lv_area_t *coords, const char *txt,
                   lv_draw_label_hint_t *hint)
{
    (void)hint;
    if(dsc->opa <= LV_OPA_MIN || txt == NULL || txt[0] == '\0') return;
    if(ctx->draw_label) ctx->draw_label(ctx, dsc, coords, txt);
}

void lv_draw_img(lv_draw_ctx_t *ctx, const lv_draw_img_dsc_t *dsc, const lv_area_t *coords, const void *src)
{
    if(dsc->opa <= LV_OPA_MIN || src == NULL) return;
    if(ctx->draw_img) ctx->draw_img(ctx, dsc, coords, src);
}

void lv_draw_line(lv_draw_ctx_t *ctx, const lv_draw_line_dsc_t *dsc, const lv_point_t *p1, const lv_point_t *p2)
{
    if(dsc->width == 0 || dsc->opa <= LV_OPA_MIN) return;
    if(ctx->draw_line) ctx->draw_line(ctx, dsc, p1, p2);
}
