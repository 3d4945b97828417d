// Text: lines broken as the label measures them, aligned in the box, each letter's
// 8-bit coverage blended in the text colour within the clip area.
#include "lv_draw_sw_blend.h"

// Draws a letter and returns its advance width.
static lv_coord_t draw_letter(lv_draw_ctx_t *ctx, const lv_font_t *font, uint32_t letter, uint32_t next,
                              lv_coord_t x, lv_coord_t y, lv_color_t color, lv_opa_t opa)
{
    lv_font_glyph_dsc_t g;
    if(!lv_font_get_glyph_dsc(font, &g, letter, next) || g.box_w == 0 || g.box_h == 0) return g.adv_w;
    // The font that has the letter may be a fallback with the same metrics.
    const lv_font_t *f = font;
    const uint8_t *bm = lv_font_get_glyph_bitmap(f, letter);
    if(!bm) return g.adv_w;
    lv_area_t box;
    box.x1 = x + g.ofs_x;
    box.y1 = y + (font->line_height - font->base_line) - g.box_h - g.ofs_y;
    box.x2 = box.x1 + g.box_w - 1;
    box.y2 = box.y1 + g.box_h - 1;
    lv_area_t clip;
    if(!sw_clip(ctx, &box, &clip)) return g.adv_w;
    for(lv_coord_t py = clip.y1; py <= clip.y2; py++) {
        const uint8_t *src = bm + (size_t)(py - box.y1) * g.box_w + (clip.x1 - box.x1);
        lv_color_t *d = sw_px(ctx, clip.x1, py);
        for(lv_coord_t px = clip.x1; px <= clip.x2; px++, src++, d++) {
            uint32_t cov = *src;
            if(cov == 0) continue;
            sw_blend_px(d, color, opa >= LV_OPA_MAX ? cov : cov * opa / 255);
        }
    }
    return g.adv_w;
}

void _lv_draw_sw_label(lv_draw_ctx_t *ctx, const lv_draw_label_dsc_t *dsc, const lv_area_t *coords, const char *txt)
{
    _lv_draw_sw_settle();
    const lv_font_t *font = dsc->font ? dsc->font : LV_FONT_DEFAULT;
    lv_coord_t line_h = lv_font_get_line_height(font);
    lv_coord_t max_w = lv_area_get_width(coords);
    lv_coord_t y = coords->y1 + dsc->ofs_y;
    uint32_t start = 0;
    while(txt[start]) {
        uint32_t len = _lv_txt_get_next_line(&txt[start], font, dsc->letter_space, max_w, dsc->flag);
        if(len == 0) break;
        if(y > ctx->clip_area->y2) break;
        if(y + line_h >= ctx->clip_area->y1) {
            uint32_t vis = _lv_txt_line_visible_len(&txt[start], len);
            lv_coord_t line_w = lv_txt_get_width(&txt[start], vis, font, dsc->letter_space, dsc->flag);
            lv_coord_t x = coords->x1 + dsc->ofs_x + _lv_txt_align_x(dsc->align, max_w, line_w);
            uint32_t i = start;
            while(i < start + vis) {
                uint32_t c = _lv_txt_utf8_next(txt, &i);
                uint32_t j = i;
                uint32_t next = i < start + vis ? _lv_txt_utf8_next(txt, &j) : 0;
                if(x > ctx->clip_area->x2) break;
                lv_coord_t w = draw_letter(ctx, font, c, next, x, y, dsc->color, dsc->opa);
                if(w > 0) x += w + dsc->letter_space;
            }
        }
        y += line_h + dsc->line_space;
        start += len;
    }
}
