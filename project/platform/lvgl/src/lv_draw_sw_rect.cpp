// Rectangles: background colour or gradient (whole-row fills), rounded corners with
// anti-aliased edges, borders (full rings or single sides) and a centred background
// image.
#include <cmath>
#include <cstring>

#include "lv_draw_sw_blend.h"

void _lv_draw_sw_img(lv_draw_ctx_t *ctx, const lv_draw_img_dsc_t *dsc, const lv_area_t *coords, const void *src);

// Coverage (0..255) of the pixel i columns and j rows in from a corner of a rounded
// rectangle with radius r (i and j less than r): how far the pixel's centre lies inside
// the arc, as a share of one pixel.
static uint32_t corner_cov(lv_coord_t r, lv_coord_t i, lv_coord_t j)
{
    float dx = r - i - 0.5f, dy = r - j - 0.5f;
    float c = r + 0.5f - std::sqrt(dx * dx + dy * dy);
    if(c <= 0.0f) return 0;
    if(c >= 1.0f) return 255;
    return (uint32_t)(c * 255.0f);
}

// The corner coverages of the radii drawn so far, r x r each (row j, column i), up to a
// radius of CORNER_TABLE_MAX_R; larger corners are worked out pixel by pixel.
#define CORNER_TABLE_MAX_R 64
static struct {
    std::vector<uint8_t> cov[CORNER_TABLE_MAX_R + 1];
} corners;

static const uint8_t *corner_table_build(lv_coord_t r)
{
    std::vector<uint8_t> &t = corners.cov[r];
    t.resize((size_t)r * r);
    for(lv_coord_t j = 0; j < r; j++)
        for(lv_coord_t i = 0; i < r; i++) t[(size_t)j * r + i] = (uint8_t)corner_cov(r, i, j);
    return t.data();
}

static inline const uint8_t *corner_table(lv_coord_t r)
{
    if(r > CORNER_TABLE_MAX_R) return NULL;
    return corners.cov[r].empty() ? corner_table_build(r) : corners.cov[r].data();
}

// Coverage (0..255) of pixel (x, y) by the rounded rectangle a with radius r, whose
// corner table t is corner_table(r).
static inline uint32_t rrect_cov(const lv_area_t *a, lv_coord_t r, const uint8_t *t, lv_coord_t x, lv_coord_t y)
{
    if(x < a->x1 || x > a->x2 || y < a->y1 || y > a->y2) return 0;
    if(r <= 0) return 255;
    lv_coord_t i = LV_MIN(x - a->x1, a->x2 - x), j = LV_MIN(y - a->y1, a->y2 - y);
    if(i >= r || j >= r) return 255;
    return t ? t[(size_t)j * r + i] : corner_cov(r, i, j);
}

// How many pixels from the side row j of a corner (j less than r) begins to be fully
// covered: coverage grows towards the middle of the row.
static lv_coord_t corner_full_from(lv_coord_t r, const uint8_t *t, lv_coord_t j)
{
    if(!t) return r;
    lv_coord_t i = 0;
    while(i < r && t[(size_t)j * r + i] != 255) i++;
    return i;
}

static lv_coord_t clamp_radius(const lv_area_t *a, lv_coord_t r)
{
    lv_coord_t m = LV_MIN(lv_area_get_width(a), lv_area_get_height(a)) / 2;
    return LV_MAX(0, LV_MIN(r, m));
}

static lv_color_t grad_color(const lv_draw_rect_dsc_t *dsc, lv_coord_t pos, lv_coord_t size)
{
    uint8_t mix = size > 1 ? (uint8_t)((int64_t)pos * 255 / (size - 1)) : 0;
    return lv_color_mix(dsc->bg_grad_color, dsc->bg_color, mix);
}

// Anti-aliased edge pixels of a corner row from x1 to x2.
static void draw_bg_edge(lv_color_t *row, const lv_area_t *clip, const lv_draw_rect_dsc_t *dsc, const lv_area_t *a,
                         lv_coord_t r, lv_coord_t y, lv_coord_t x1, lv_coord_t x2, const lv_color_t *hor_colors,
                         lv_color_t c)
{
    const uint8_t *t = corner_table(r);
    for(lv_coord_t x = x1; x <= x2; x++) {
        uint32_t cov = rrect_cov(a, r, t, x, y);
        if(cov) sw_blend_px(&row[x - clip->x1], hor_colors ? hor_colors[x - clip->x1] : c, cov * dsc->bg_opa / 255);
    }
}

static void draw_bg(lv_draw_ctx_t *ctx, const lv_draw_rect_dsc_t *dsc, const lv_area_t *a, lv_coord_t r)
{
    lv_area_t clip;
    if(dsc->bg_opa <= LV_OPA_MIN || !sw_clip(ctx, a, &clip)) return;
    bool hor = dsc->bg_grad_dir == LV_GRAD_DIR_HOR, ver = dsc->bg_grad_dir == LV_GRAD_DIR_VER;
    bool opaque = dsc->bg_opa >= LV_OPA_MAX;
    if(opaque && !hor && !ver && r == 0) {
        _lv_draw_sw_defer_fill(ctx, &clip, dsc->bg_color);
        return;
    }
    // Over a held plain fill the rows between the corners are written once: the fill's
    // colour at the sides, the mixed colour in between.
    lv_area_t under;
    lv_color_t under_c;
    bool over_plain = false;
    if(hor) _lv_draw_sw_settle();
    else over_plain = _lv_draw_sw_take_fill(ctx, &clip, &under, &under_c);
    if(over_plain) {
        lv_coord_t uw = lv_area_get_width(&under);
        for(lv_coord_t y = under.y1; y <= under.y2; y++)
            if(y < clip.y1 || y > clip.y2) sw_fill_span(sw_px(ctx, under.x1, y), uw, under_c, LV_OPA_COVER);
    }
    std::vector<lv_color_t> hor_colors;
    if(hor) {
        // Opaque gradients are copied row by row, so their colours carry the full alpha.
        hor_colors.resize(lv_area_get_width(&clip));
        for(lv_coord_t x = clip.x1; x <= clip.x2; x++) {
            lv_color_t c = grad_color(dsc, x - a->x1, lv_area_get_width(a));
            if(opaque) c.full |= 0xFF000000u;
            hor_colors[x - clip.x1] = c;
        }
    }
    const lv_color_t *hc = hor ? hor_colors.data() : NULL;
    // A translucent fill the same on every row turns the same pixels into the same result:
    // a row that starts as the one above did (a plain background) gets that row's result.
    bool reuse = !opaque && !ver;
    std::vector<lv_color_t> above; // the row above before the fill
    const lv_color_t *above_done = NULL;
    lv_coord_t above_x1 = 0;
    for(lv_coord_t y = clip.y1; y <= clip.y2; y++) {
        lv_color_t c = ver ? grad_color(dsc, y - a->y1, lv_area_get_height(a)) : dsc->bg_color;
        lv_color_t *row = sw_px(ctx, clip.x1, y);
        bool corner_row = r > 0 && (y < a->y1 + r || y > a->y2 - r);
        // The fully covered middle of a corner row is drawn as a span, like the rows between.
        lv_coord_t edge = corner_row ? corner_full_from(r, corner_table(r), LV_MIN(y - a->y1, a->y2 - y)) : 0;
        if(over_plain) {
            lv_color_t *under_row = sw_px(ctx, under.x1, y);
            if(corner_row) sw_fill_span(under_row, lv_area_get_width(&under), under_c, LV_OPA_COVER);
            else {
                lv_color_t mixed = under_c;
                sw_blend_px(&mixed, c, dsc->bg_opa);
                sw_fill_span(under_row, clip.x1 - under.x1, under_c, LV_OPA_COVER);
                sw_fill_span(row, lv_area_get_width(&clip), mixed, LV_OPA_COVER);
                sw_fill_span(row + lv_area_get_width(&clip), under.x2 - clip.x2, under_c, LV_OPA_COVER);
                continue;
            }
        }
        lv_coord_t x_in1 = corner_row ? LV_MAX(clip.x1, a->x1 + edge) : clip.x1;
        lv_coord_t x_in2 = corner_row ? LV_MIN(clip.x2, a->x2 - edge) : clip.x2;
        if(corner_row) {
            if(x_in2 < x_in1) {
                draw_bg_edge(row, &clip, dsc, a, r, y, clip.x1, clip.x2, hc, c);
                continue;
            }
            draw_bg_edge(row, &clip, dsc, a, r, y, clip.x1, x_in1 - 1, hc, c);
            draw_bg_edge(row, &clip, dsc, a, r, y, x_in2 + 1, clip.x2, hc, c);
        }
        lv_color_t *span = row + (x_in1 - clip.x1);
        lv_coord_t n = x_in2 - x_in1 + 1;
        size_t bytes = sizeof(lv_color_t) * n;
        if(reuse) {
            if(above_done && above_x1 == x_in1 && above.size() == (size_t)n && memcmp(span, above.data(), bytes) == 0) {
                memcpy(span, above_done, bytes);
                continue;
            }
            above.assign(span, span + n);
            above_done = span;
            above_x1 = x_in1;
        }
        if(!hor) sw_fill_span(span, n, c, dsc->bg_opa);
        else if(opaque) memcpy(span, hc + (x_in1 - clip.x1), bytes);
        else
            for(lv_coord_t i = 0; i < n; i++) sw_blend_px(&span[i], hc[x_in1 - clip.x1 + i], dsc->bg_opa);
    }
}

static void fill_plain(lv_draw_ctx_t *ctx, const lv_area_t *a, lv_color_t c, lv_opa_t opa)
{
    lv_area_t clip;
    if(!sw_clip(ctx, a, &clip)) return;
    for(lv_coord_t y = clip.y1; y <= clip.y2; y++) sw_fill_span(sw_px(ctx, clip.x1, y), lv_area_get_width(&clip), c, opa);
}

static void draw_border(lv_draw_ctx_t *ctx, const lv_draw_rect_dsc_t *dsc, const lv_area_t *a, lv_coord_t r)
{
    lv_coord_t bw = dsc->border_width;
    if(bw <= 0 || dsc->border_opa <= LV_OPA_MIN || dsc->border_side == LV_BORDER_SIDE_NONE) return;
    _lv_draw_sw_settle();
    if(dsc->border_side != LV_BORDER_SIDE_FULL || r == 0) {
        // Straight bands on the chosen sides.
        lv_area_t s;
        lv_coord_t y1 = a->y1, y2 = a->y2;
        if(dsc->border_side & LV_BORDER_SIDE_TOP) {
            lv_area_set(&s, a->x1, a->y1, a->x2, a->y1 + bw - 1);
            fill_plain(ctx, &s, dsc->border_color, dsc->border_opa);
            y1 += bw;
        }
        if(dsc->border_side & LV_BORDER_SIDE_BOTTOM) {
            lv_area_set(&s, a->x1, a->y2 - bw + 1, a->x2, a->y2);
            fill_plain(ctx, &s, dsc->border_color, dsc->border_opa);
            y2 -= bw;
        }
        if(dsc->border_side & LV_BORDER_SIDE_LEFT) {
            lv_area_set(&s, a->x1, y1, a->x1 + bw - 1, y2);
            fill_plain(ctx, &s, dsc->border_color, dsc->border_opa);
        }
        if(dsc->border_side & LV_BORDER_SIDE_RIGHT) {
            lv_area_set(&s, a->x2 - bw + 1, y1, a->x2, y2);
            fill_plain(ctx, &s, dsc->border_color, dsc->border_opa);
        }
        return;
    }
    // A rounded ring: outer shape less the inner one. Rows within edge of the top or
    // bottom are drawn whole, constant between the corners; the others only at the sides.
    lv_area_t in = {a->x1 + bw, a->y1 + bw, a->x2 - bw, a->y2 - bw};
    lv_coord_t ri = LV_MAX(0, r - bw);
    bool has_in = in.x1 <= in.x2 && in.y1 <= in.y2;
    const uint8_t *t = corner_table(r), *ti = corner_table(ri);
    lv_area_t clip;
    if(!sw_clip(ctx, a, &clip)) return;
    lv_coord_t edge = LV_MAX(bw, r) + 1;
    lv_coord_t mid1 = a->x1 + edge, mid2 = a->x2 - edge;
    for(lv_coord_t y = clip.y1; y <= clip.y2; y++) {
        lv_color_t *row = sw_px(ctx, clip.x1, y);
        bool full_row = y < a->y1 + edge || y > a->y2 - edge;
        for(lv_coord_t x = clip.x1; x <= clip.x2; x++) {
            bool mid = x >= mid1 && x <= mid2;
            if(mid && !full_row) {
                x = mid2; // skip the inside
                continue;
            }
            uint32_t cov = rrect_cov(a, r, t, x, y);
            if(has_in) {
                uint32_t ci = rrect_cov(&in, ri, ti, x, y);
                cov = cov > ci ? cov - ci : 0;
            }
            if(mid) {
                lv_coord_t end = LV_MIN(mid2, clip.x2);
                if(cov) sw_fill_span(&row[x - clip.x1], end - x + 1, dsc->border_color, cov * dsc->border_opa / 255);
                x = end;
                continue;
            }
            if(cov) sw_blend_px(&row[x - clip.x1], dsc->border_color, cov * dsc->border_opa / 255);
        }
    }
}

void _lv_draw_sw_rect(lv_draw_ctx_t *ctx, const lv_draw_rect_dsc_t *dsc, const lv_area_t *coords)
{
    lv_coord_t r = clamp_radius(coords, dsc->radius);
    draw_bg(ctx, dsc, coords, r);
    if(dsc->bg_img_src && dsc->bg_img_opa > LV_OPA_MIN) {
        lv_img_header_t h;
        if(lv_img_decoder_get_info(dsc->bg_img_src, &h) == LV_RES_OK && h.w && h.h) {
            lv_draw_img_dsc_t img;
            lv_draw_img_dsc_init(&img);
            img.opa = dsc->bg_img_opa;
            lv_area_t clip;
            if(_lv_area_intersect(&clip, coords, ctx->clip_area)) {
                const lv_area_t *ori = ctx->clip_area;
                ctx->clip_area = &clip;
                lv_coord_t x0 = coords->x1 + (lv_area_get_width(coords) - (lv_coord_t)h.w) / 2;
                lv_coord_t y0 = coords->y1 + (lv_area_get_height(coords) - (lv_coord_t)h.h) / 2;
                if(dsc->bg_img_tiled) {
                    for(lv_coord_t y = coords->y1; y <= coords->y2; y += h.h)
                        for(lv_coord_t x = coords->x1; x <= coords->x2; x += h.w) {
                            lv_area_t t = {x, y, x + (lv_coord_t)h.w - 1, y + (lv_coord_t)h.h - 1};
                            _lv_draw_sw_img(ctx, &img, &t, dsc->bg_img_src);
                        }
                }
                else {
                    lv_area_t t = {x0, y0, x0 + (lv_coord_t)h.w - 1, y0 + (lv_coord_t)h.h - 1};
                    _lv_draw_sw_img(ctx, &img, &t, dsc->bg_img_src);
                }
                ctx->clip_area = ori;
            }
        }
    }
    draw_border(ctx, dsc, coords, r);
}

void _lv_draw_sw_corners_save(lv_draw_ctx_t *ctx, const lv_area_t *box, lv_coord_t r, const lv_area_t *clip,
                              _lv_corner_save_t *out)
{
    _lv_draw_sw_settle();
    out->box = *box;
    out->r = clamp_radius(box, r);
    out->px.clear();
    out->row_y.clear();
    if(out->r <= 0 || !_lv_area_intersect(&out->area, clip, ctx->buf_area) ||
       !_lv_area_intersect(&out->area, &out->area, box))
        return;
    out->left_x2 = LV_MIN(out->area.x2, box->x1 + out->r - 1);
    out->right_x1 = LV_MAX(out->area.x1, box->x2 - out->r + 1);
    for(lv_coord_t y = out->area.y1; y <= out->area.y2; y++) {
        if(y >= box->y1 + out->r && y <= box->y2 - out->r) continue;
        const lv_color_t *row = sw_px(ctx, out->area.x1, y);
        if(out->left_x2 >= out->area.x1) out->px.insert(out->px.end(), row, row + (out->left_x2 - out->area.x1 + 1));
        if(out->right_x1 <= out->area.x2)
            out->px.insert(out->px.end(), row + (out->right_x1 - out->area.x1), row + lv_area_get_width(&out->area));
        out->row_y.push_back(y);
    }
}

// Puts the saved pixels from x1 to x2 of row y back where they are outside the rounded
// shape, and blends the drawn ones over them along its edge. Coverage grows towards the
// middle, so the walk starts at the outer side and ends at the first covered pixel.
static void corner_restore_span(lv_draw_ctx_t *ctx, const _lv_corner_save_t *s, lv_coord_t y, lv_coord_t x1,
                                lv_coord_t x2, const lv_color_t *saved, bool right)
{
    const uint8_t *t = corner_table(s->r);
    lv_coord_t n = x2 - x1 + 1;
    lv_color_t *row = sw_px(ctx, x1, y);
    for(lv_coord_t k = 0; k < n; k++) {
        lv_coord_t i = right ? n - 1 - k : k;
        uint32_t cov = rrect_cov(&s->box, s->r, t, x1 + i, y);
        if(cov == 255) break;
        lv_color_t drawn = row[i];
        row[i] = saved[i];
        if(cov) sw_blend_px(&row[i], drawn, cov * drawn.ch.alpha / 255);
    }
}

void _lv_draw_sw_corners_restore(lv_draw_ctx_t *ctx, const _lv_corner_save_t *s)
{
    _lv_draw_sw_settle();
    const lv_color_t *saved = s->px.data();
    for(lv_coord_t y : s->row_y) {
        if(s->left_x2 >= s->area.x1) {
            corner_restore_span(ctx, s, y, s->area.x1, s->left_x2, saved, false);
            saved += s->left_x2 - s->area.x1 + 1;
        }
        if(s->right_x1 <= s->area.x2) {
            corner_restore_span(ctx, s, y, s->right_x1, s->area.x2, saved, true);
            saved += s->area.x2 - s->right_x1 + 1;
        }
    }
}
