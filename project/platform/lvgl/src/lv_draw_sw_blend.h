// Pixel blending of the software renderer: colour over a 32-bit B,G,R,A pixel at an
// opacity, keeping a transparent target's alpha correct ("over" compositing).
#pragma once
#include <cstdint>
#include <cwchar>

#include "lv_internal.h"

// An opaque pixel d mixed with a colour whose share is c_rb (red and blue: channel x
// opacity + 128, one channel per half-word) and c_g (green), the pixel's share being inv
// = 255 - opacity. Each channel's sum stays below 65154, where (x + 1 + (x >> 8)) >> 8
// equals x / 255 (as LV_UDIV255 does), so two channels are worked out in one word.
static inline uint32_t sw_mix_opaque(uint32_t d, uint32_t c_rb, uint32_t c_g, uint32_t inv)
{
    uint32_t rb = (d & 0x00FF00FFu) * inv + c_rb;
    uint32_t g = ((d >> 8) & 0xFFu) * inv + c_g;
    rb = ((rb + 0x00010001u + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    g = (g + 1 + (g >> 8)) >> 8;
    return 0xFF000000u | rb | (g << 8);
}

static inline void sw_blend_px(lv_color_t *d, lv_color_t c, uint32_t opa)
{
    if(opa >= LV_OPA_MAX) {
        d->full = c.full | 0xFF000000u;
        return;
    }
    if(opa <= LV_OPA_MIN) return;
    uint32_t da = d->ch.alpha;
    if(da == 0xFF) {
        d->full = sw_mix_opaque(d->full, (c.full & 0x00FF00FFu) * opa + 0x00800080u, c.ch.green * opa + 128, 255 - opa);
        return;
    }
    uint32_t wd = ((255 - opa) * da) / 255;
    uint32_t out_a = opa + wd;
    d->ch.red = (uint8_t)((c.ch.red * opa + d->ch.red * wd) / out_a);
    d->ch.green = (uint8_t)((c.ch.green * opa + d->ch.green * wd) / out_a);
    d->ch.blue = (uint8_t)((c.ch.blue * opa + d->ch.blue * wd) / out_a);
    d->ch.alpha = (uint8_t)out_a;
}

// Pointer to pixel (x, y) of the band (absolute coordinates).
static inline lv_color_t *sw_px(lv_draw_ctx_t *ctx, lv_coord_t x, lv_coord_t y)
{
    lv_coord_t stride = lv_area_get_width(ctx->buf_area);
    return (lv_color_t *)ctx->buf + (size_t)(y - ctx->buf_area->y1) * stride + (x - ctx->buf_area->x1);
}

// Where a draw may touch: the clip area within the band; false when empty.
static inline bool sw_clip(lv_draw_ctx_t *ctx, const lv_area_t *a, lv_area_t *out)
{
    return _lv_area_intersect(out, a, ctx->clip_area) && _lv_area_intersect(out, out, ctx->buf_area);
}

// Fills a span of one row with one colour.
static inline void sw_fill_span(lv_color_t *row, lv_coord_t n, lv_color_t c, uint32_t opa)
{
    if(opa >= LV_OPA_MAX) {
        // wchar_t is 32 bits here: wmemset is the C library's wide, vectorised fill.
        static_assert(sizeof(wchar_t) == sizeof(uint32_t), "wmemset fills 32-bit pixels");
        wmemset((wchar_t *)row, (wchar_t)(c.full | 0xFF000000u), (size_t)n);
        return;
    }
    if(opa <= LV_OPA_MIN) return;
    // Over an opaque pixel the result depends on that pixel alone: it is worked out once
    // per run of equal pixels (a plain background under a translucent panel).
    uint32_t inv = 255 - opa;
    uint32_t c_rb = (c.full & 0x00FF00FFu) * opa + 0x00800080u, c_g = c.ch.green * opa + 128;
    lv_coord_t i = 0;
    while(i < n) {
        uint32_t p = row[i].full;
        if((p >> 24) != 0xFF) {
            sw_blend_px(&row[i], c, opa);
            i++;
            continue;
        }
        uint32_t mixed = sw_mix_opaque(p, c_rb, c_g, inv);
        row[i++].full = mixed;
        // The rest of the run, eight pixels at a time while it lasts that long.
        while(i + 8 <= n) {
            uint32_t diff = 0;
            for(int k = 0; k < 8; k++) diff |= row[i + k].full ^ p;
            if(diff) break;
            for(int k = 0; k < 8; k++) row[i + k].full = mixed;
            i += 8;
        }
        while(i < n && row[i].full == p) row[i++].full = mixed;
    }
}
