// Screen refresh: invalidated areas (joined when that draws less), each rendered in
// bands of as many rows as the draw buffer holds, one flush call per band, the last
// band of the last area marked; the refresh timer pauses while nothing is invalid.
#include <ctime>
#include <cwchar>

#include "lv_internal.h"

static struct {
    lv_disp_t *refreshing;
    bool rendering;
} refr;

lv_disp_t *_lv_refr_get_disp_refreshing(void) { return refr.refreshing; }

void _lv_inv_area(lv_disp_t *disp, const lv_area_t *area_p)
{
    if(!disp) disp = lv_disp_get_default();
    if(!disp) return;
    if(refr.rendering) {
        LV_LOG_ERROR("detected modifying dirty areas in render");
        return;
    }
    if(area_p == NULL) {
        disp->inv_p = 0;
        return;
    }
    lv_area_t scr = {0, 0, lv_disp_get_hor_res(disp) - 1, lv_disp_get_ver_res(disp) - 1};
    lv_area_t com;
    if(!_lv_area_intersect(&com, area_p, &scr)) return;
    if(disp->driver->full_refresh) {
        disp->inv_areas[0] = scr;
        disp->inv_p = 1;
    }
    else {
        if(disp->driver->rounder_cb) disp->driver->rounder_cb(disp->driver, &com);
        for(uint16_t i = 0; i < disp->inv_p; i++) {
            if(_lv_area_is_in(&com, &disp->inv_areas[i], 0)) return;
        }
        if(disp->inv_p < LV_INV_BUF_SIZE) {
            disp->inv_areas[disp->inv_p] = com;
        }
        else {
            disp->inv_p = 0; // no room: refresh the whole screen
            disp->inv_areas[0] = scr;
        }
        disp->inv_p++;
    }
    if(disp->refr_timer) lv_timer_resume(disp->refr_timer);
}

// Joins overlapping areas when the joined area is smaller than the two together.
static void join_areas(lv_disp_t *d)
{
    for(uint16_t in = 0; in < d->inv_p; in++) {
        if(d->inv_area_joined[in]) continue;
        for(uint16_t from = 0; from < d->inv_p; from++) {
            if(d->inv_area_joined[from] || in == from) continue;
            if(!_lv_area_is_on(&d->inv_areas[in], &d->inv_areas[from])) continue;
            lv_area_t joined;
            _lv_area_join(&joined, &d->inv_areas[in], &d->inv_areas[from]);
            if(lv_area_get_size(&joined) <
               lv_area_get_size(&d->inv_areas[in]) + lv_area_get_size(&d->inv_areas[from])) {
                d->inv_areas[in] = joined;
                d->inv_area_joined[from] = 1;
            }
        }
    }
}

static void wait_flush_done(lv_disp_t *d)
{
    lv_disp_draw_buf_t *db = d->driver->draw_buf;
    while(db->flushing) {
        if(d->driver->wait_cb) d->driver->wait_cb(d->driver);
        else {
            struct timespec ts = {0, 1000000};
            nanosleep(&ts, NULL);
        }
    }
}

// Clears the band, draws the screens into it and hands it to the flush callback.
static void refr_area_part(lv_disp_t *d, lv_draw_ctx_t *ctx)
{
    lv_disp_draw_buf_t *db = d->driver->draw_buf;
    // With one buffer the flush must be over before the buffer is drawn again.
    if(!(db->buf1 && db->buf2)) wait_flush_done(d);
    ctx->buf = db->buf_act;

    lv_color_t *px = (lv_color_t *)ctx->buf;
    lv_coord_t w = lv_area_get_width(ctx->buf_area), h = lv_area_get_height(ctx->buf_area);
    // An opaque plain screen covers the band itself: no need to clear it first.
    lv_obj_t *scr = d->act_scr;
    bool covered = scr && !(scr->flags & LV_OBJ_FLAG_HIDDEN) && lv_obj_get_style_bg_opa(scr, 0) >= LV_OPA_MAX &&
                   lv_obj_get_style_opa(scr, 0) >= LV_OPA_MAX && lv_obj_get_style_radius(scr, 0) == 0 &&
                   lv_obj_get_style_bg_grad_dir(scr, 0) == LV_GRAD_DIR_NONE &&
                   _lv_area_is_in(ctx->buf_area, &scr->coords, 0);
    if(!covered) {
        uint32_t fill = 0;
        if(!d->driver->screen_transp) {
            lv_color_t c = d->bg_color;
            c.ch.alpha = d->bg_opa;
            fill = c.full;
        }
        wmemset((wchar_t *)px, (wchar_t)fill, (size_t)w * h);
    }

    refr.rendering = true;
    if(d->act_scr) _lv_obj_redraw(ctx, d->act_scr);
    if(d->top_layer) _lv_obj_redraw(ctx, d->top_layer);
    if(d->sys_layer) _lv_obj_redraw(ctx, d->sys_layer);
    refr.rendering = false;
    _lv_draw_sw_settle();

    _lv_test_band_flushed(d, ctx->buf_area, (const lv_color_t *)ctx->buf);
    if(db->buf1 && db->buf2) wait_flush_done(d);
    db->flushing = 1;
    db->flushing_last = db->last_area && db->last_part;
    if(d->driver->flush_cb) d->driver->flush_cb(d->driver, ctx->buf_area, (lv_color_t *)ctx->buf);
    if(db->buf1 && db->buf2) db->buf_act = db->buf_act == db->buf1 ? db->buf2 : db->buf1;
}

static void refr_area(lv_disp_t *d, const lv_area_t *area)
{
    lv_draw_ctx_t ctx;
    _lv_draw_sw_ctx_init(&ctx);
    _lv_test_band_ctx(&ctx);
    lv_disp_draw_buf_t *db = d->driver->draw_buf;
    lv_coord_t w = lv_area_get_width(area), h = lv_area_get_height(area);
    lv_coord_t y2 = LV_MIN(area->y2, lv_disp_get_ver_res(d) - 1);
    int32_t max_row = (int32_t)(db->size / (uint32_t)w);
    if(max_row > h) max_row = h;
    if(max_row < 1) {
        LV_LOG_ERROR("draw buffer too small for a row of %d pixels", (int)w);
        return;
    }
    lv_area_t sub;
    for(lv_coord_t row = area->y1; row <= y2; row += max_row) {
        sub.x1 = area->x1;
        sub.x2 = area->x2;
        sub.y1 = row;
        sub.y2 = LV_MIN(row + max_row - 1, y2);
        ctx.buf_area = &sub;
        ctx.clip_area = &sub;
        if(sub.y2 == y2) db->last_part = 1;
        refr_area_part(d, &ctx);
    }
}

static void refr_invalid_areas(lv_disp_t *d)
{
    if(d->inv_p == 0 || !d->driver->draw_buf) return;
    int32_t last = -1;
    for(int32_t i = d->inv_p - 1; i >= 0; i--) {
        if(!d->inv_area_joined[i]) {
            last = i;
            break;
        }
    }
    lv_disp_draw_buf_t *db = d->driver->draw_buf;
    db->last_area = 0;
    db->last_part = 0;
    for(int32_t i = 0; i < d->inv_p; i++) {
        if(d->inv_area_joined[i]) continue;
        if(i == last) db->last_area = 1;
        db->last_part = 0;
        refr_area(d, &d->inv_areas[i]);
    }
}

void _lv_disp_refr_timer(lv_timer_t *timer)
{
    lv_disp_t *d = (lv_disp_t *)timer->user_data;
    refr.refreshing = d;
    // Paused before drawing: an invalidation from now on resumes it.
    lv_timer_pause(timer);
    if(d->act_scr) lv_obj_update_layout(d->act_scr);
    if(d->prev_scr) lv_obj_update_layout(d->prev_scr);
    if(d->top_layer) lv_obj_update_layout(d->top_layer);
    if(d->sys_layer) lv_obj_update_layout(d->sys_layer);
    if(d->act_scr == NULL) {
        d->inv_p = 0;
        LV_LOG_WARN("there is no active screen");
        refr.refreshing = NULL;
        return;
    }
    join_areas(d);
    refr_invalid_areas(d);
    d->inv_p = 0;
    for(uint8_t &j : d->inv_area_joined) j = 0;
    refr.refreshing = NULL;
}

void lv_refr_now(lv_disp_t *disp)
{
    if(disp) {
        if(disp->refr_timer) _lv_disp_refr_timer(disp->refr_timer);
        return;
    }
    for(lv_disp_t *d = lv_disp_get_next(NULL); d; d = lv_disp_get_next(d))
        if(d->refr_timer) _lv_disp_refr_timer(d->refr_timer);
}
