// The software renderer: fills and blends into the band's 32-bit pixels, row by row,
// limited to the clip area.
#include "lv_internal.h"

// Blends colour c at opacity opa over one pixel, keeping the alpha of a transparent
// target ("over" compositing).
static inline void blend_px(lv_color_t *d, lv_color_t c, lv_opa_t opa)
{
    if(opa >= LV_OPA_MAX) {
        *d = c;
        d->ch.alpha = 0xFF;
        return;
    }
    uint32_t da = d->ch.alpha;
    uint32_t out_a = opa + ((255 - opa) * da) / 255;
    if(out_a == 0) {
        d->full = 0;
        return;
    }
    uint32_t wd = ((255 - opa) * da) / 255;
    d->ch.red = (uint8_t)((c.ch.red * opa + d->ch.red * wd) / out_a);
    d->ch.green = (uint8_t)((c.ch.green * opa + d->ch.green * wd) / out_a);
    d->ch.blue = (uint8_t)((c.ch.blue * opa + d->ch.blue * wd) / out_a);
    d->ch.alpha = (uint8_t)out_a;
}

static void fill_area(lv_draw_ctx_t *ctx, const lv_area_t *a, lv_color_t c, lv_opa_t opa)
{
    lv_area_t r;
    if(opa <= LV_OPA_MIN || !_lv_area_intersect(&r, a, ctx->clip_area)) return;
    if(!_lv_area_intersect(&r, &r, ctx->buf_area)) return;
    lv_color_t *buf = (lv_color_t *)ctx->buf;
    lv_coord_t stride = lv_area_get_width(ctx->buf_area);
    for(lv_coord_t y = r.y1; y <= r.y2; y++) {
        lv_color_t *row = buf + (y - ctx->buf_area->y1) * stride - ctx->buf_area->x1;
        for(lv_coord_t x = r.x1; x <= r.x2; x++) blend_px(&row[x], c, opa);
    }
}

static void sw_draw_rect(lv_draw_ctx_t *ctx, const lv_draw_rect_dsc_t *dsc, const lv_area_t *coords)
{
    fill_area(ctx, coords, dsc->bg_color, dsc->bg_opa);
    lv_coord_t bw = dsc->border_width;
    if(bw <= 0 || dsc->border_opa <= LV_OPA_MIN) return;
    lv_area_t s;
    if(dsc->border_side & LV_BORDER_SIDE_TOP) {
        lv_area_set(&s, coords->x1, coords->y1, coords->x2, coords->y1 + bw - 1);
        fill_area(ctx, &s, dsc->border_color, dsc->border_opa);
    }
    if(dsc->border_side & LV_BORDER_SIDE_BOTTOM) {
        lv_area_set(&s, coords->x1, coords->y2 - bw + 1, coords->x2, coords->y2);
        fill_area(ctx, &s, dsc->border_color, dsc->border_opa);
    }
    lv_coord_t y1 = coords->y1 + ((dsc->border_side & LV_BORDER_SIDE_TOP) ? bw : 0);
    lv_coord_t y2 = coords->y2 - ((dsc->border_side & LV_BORDER_SIDE_BOTTOM) ? bw : 0);
    if(dsc->border_side & LV_BORDER_SIDE_LEFT) {
        lv_area_set(&s, coords->x1, y1, coords->x1 + bw - 1, y2);
        fill_area(ctx, &s, dsc->border_color, dsc->border_opa);
    }
    if(dsc->border_side & LV_BORDER_SIDE_RIGHT) {
        lv_area_set(&s, coords->x2 - bw + 1, y1, coords->x2, y2);
        fill_area(ctx, &s, dsc->border_color, dsc->border_opa);
    }
}

void _lv_draw_sw_ctx_init(lv_draw_ctx_t *ctx)
{
    *ctx = lv_draw_ctx_t{};
    ctx->draw_rect = sw_draw_rect;
}
