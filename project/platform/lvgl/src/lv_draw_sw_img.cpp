// Images: decoded once through the cache, copied or blended row by row into the band,
// scaled (nearest pixel) when the area differs from the picture's size.
#include "lv_draw_sw_blend.h"

void _lv_draw_sw_img(lv_draw_ctx_t *ctx, const lv_draw_img_dsc_t *dsc, const lv_area_t *coords, const void *src)
{
    _lv_draw_sw_settle();
    const lv_img_decoder_dsc_t *img = _lv_img_cache_open(src);
    if(!img || !img->img_data) return;
    lv_coord_t iw = img->header.w, ih = img->header.h;
    if(iw == 0 || ih == 0) return;
    lv_area_t clip;
    if(!sw_clip(ctx, coords, &clip)) return;
    bool alpha = img->header.cf == LV_IMG_CF_TRUE_COLOR_ALPHA;
    lv_coord_t aw = lv_area_get_width(coords), ah = lv_area_get_height(coords);
    bool scaled = aw != iw || ah != ih;
    const lv_color_t *pixels = (const lv_color_t *)img->img_data;
    uint32_t opa = dsc->opa;
    bool recolor = dsc->recolor_opa > LV_OPA_MIN;
    for(lv_coord_t y = clip.y1; y <= clip.y2; y++) {
        lv_coord_t sy = scaled ? (lv_coord_t)((int64_t)(y - coords->y1) * ih / ah) : y - coords->y1;
        const lv_color_t *srow = pixels + (size_t)sy * iw;
        lv_color_t *d = sw_px(ctx, clip.x1, y);
        if(!scaled && !recolor && opa >= LV_OPA_MAX) {
            // Drawn as it is: opaque pictures are copied, others blended by their own alpha.
            const lv_color_t *s = srow + (clip.x1 - coords->x1);
            lv_coord_t n = lv_area_get_width(&clip);
            if(!alpha) {
                for(lv_coord_t i = 0; i < n; i++) d[i].full = s[i].full | 0xFF000000u;
                continue;
            }
            for(lv_coord_t i = 0; i < n; i++) {
                uint32_t a = s[i].ch.alpha;
                if(a >= LV_OPA_MAX) d[i].full = s[i].full | 0xFF000000u;
                else if(a > LV_OPA_MIN) sw_blend_px(&d[i], s[i], a);
            }
            continue;
        }
        for(lv_coord_t x = clip.x1; x <= clip.x2; x++, d++) {
            lv_coord_t sx = scaled ? (lv_coord_t)((int64_t)(x - coords->x1) * iw / aw) : x - coords->x1;
            lv_color_t c = srow[sx];
            uint32_t a = alpha ? c.ch.alpha : 255;
            if(opa < LV_OPA_MAX) a = a * opa / 255;
            if(a <= LV_OPA_MIN) continue;
            if(recolor) c = lv_color_mix(dsc->recolor, c, dsc->recolor_opa);
            sw_blend_px(d, c, a);
        }
    }
}
