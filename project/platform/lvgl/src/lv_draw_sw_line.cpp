// Lines: a segment of any width with anti-aliased edges, flat or round ends.
#include <cmath>

#include "lv_draw_sw_blend.h"

void _lv_draw_sw_line(lv_draw_ctx_t *ctx, const lv_draw_line_dsc_t *dsc, const lv_point_t *p1, const lv_point_t *p2)
{
    _lv_draw_sw_settle();
    float half = dsc->width / 2.0f;
    float ax = p1->x + 0.5f, ay = p1->y + 0.5f, bx = p2->x + 0.5f, by = p2->y + 0.5f;
    float vx = bx - ax, vy = by - ay;
    float len2 = vx * vx + vy * vy;
    float len = std::sqrt(len2);
    bool round = dsc->round_start || dsc->round_end;
    lv_coord_t ext = (lv_coord_t)std::ceil(half) + 1;
    lv_area_t box = {LV_MIN(p1->x, p2->x) - ext, LV_MIN(p1->y, p2->y) - ext, LV_MAX(p1->x, p2->x) + ext,
                     LV_MAX(p1->y, p2->y) + ext};
    lv_area_t clip;
    if(!sw_clip(ctx, &box, &clip)) return;
    for(lv_coord_t y = clip.y1; y <= clip.y2; y++) {
        lv_color_t *d = sw_px(ctx, clip.x1, y);
        for(lv_coord_t x = clip.x1; x <= clip.x2; x++, d++) {
            float px = x + 0.5f - ax, py = y + 0.5f - ay;
            float t = len2 > 0 ? (px * vx + py * vy) / len2 : 0.0f;
            float cov_along = 1.0f;
            float tc = t < 0 ? 0 : t > 1 ? 1 : t;
            if(!round) {
                // Flat ends: fade over half a pixel past each end point.
                float along = t * len;
                float c1 = along + 0.5f, c2 = len - along + 0.5f;
                cov_along = LV_MIN(LV_MIN(c1, c2), 1.0f);
                if(cov_along <= 0) continue;
            }
            float dx = px - tc * vx, dy = py - tc * vy;
            float dist = round ? std::sqrt(dx * dx + dy * dy)
                               : (len > 0 ? std::fabs(px * vy - py * vx) / len : std::sqrt(px * px + py * py));
            float cov = half + 0.5f - dist;
            if(cov <= 0) continue;
            if(cov > 1) cov = 1;
            cov *= cov_along;
            sw_blend_px(d, dsc->color, (uint32_t)(cov * dsc->opa));
        }
    }
}
