// The software renderer's draw context: rectangles, text, images and lines drawn
// into the band's pixels (see the lv_draw_sw_*.cpp files).
#include "lv_draw_sw_blend.h"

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

// The held fill: the band's pixels in `area` count as `color` though not written yet.
static struct {
    lv_draw_ctx_t *ctx; // NULL: nothing held
    lv_color_t *first;  // the pixel at the area's top left
    lv_coord_t stride;
    lv_area_t area;
    lv_color_t color;
} held;

void _lv_draw_sw_settle(void)
{
    if(!held.ctx) return;
    lv_coord_t w = lv_area_get_width(&held.area);
    lv_color_t *row = held.first;
    for(lv_coord_t y = held.area.y1; y <= held.area.y2; y++, row += held.stride)
        sw_fill_span(row, w, held.color, LV_OPA_COVER);
    held.ctx = NULL;
}

void _lv_draw_sw_defer_fill(lv_draw_ctx_t *ctx, const lv_area_t *area, lv_color_t color)
{
    _lv_draw_sw_settle();
    held.ctx = ctx;
    held.first = sw_px(ctx, area->x1, area->y1);
    held.stride = lv_area_get_width(ctx->buf_area);
    held.area = *area;
    held.color.full = color.full | 0xFF000000u;
}

bool _lv_draw_sw_take_fill(lv_draw_ctx_t *ctx, const lv_area_t *area, lv_area_t *under, lv_color_t *color)
{
    bool covers = held.ctx == ctx && held.first == sw_px(ctx, held.area.x1, held.area.y1) &&
                  _lv_area_is_in(area, &held.area, 0);
    if(!covers) {
        _lv_draw_sw_settle();
        return false;
    }
    *under = held.area;
    *color = held.color;
    held.ctx = NULL;
    return true;
}
