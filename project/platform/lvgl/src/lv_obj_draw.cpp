// Drawing an object into a band: its main part (DRAW_MAIN_BEGIN, MAIN, MAIN_END), its
// visible children clipped to it, then DRAW_POST_*; and draw descriptors filled from
// the object's styles.
#include <algorithm>

#include "lv_internal.h"

static lv_opa_t scale_opa(lv_opa_t a, lv_opa_t b)
{
    if(b >= LV_OPA_MAX) return a;
    return (lv_opa_t)(((uint32_t)a * b) >> 8);
}

// Parts that cannot show (no border width, a transparent border, no background picture)
// leave their other properties unread, at the descriptor's defaults.
void lv_obj_init_draw_rect_dsc(lv_obj_t *obj, uint32_t part, lv_draw_rect_dsc_t *dsc)
{
    lv_draw_rect_dsc_init(dsc);
    lv_opa_t opa = _lv_obj_get_opa_recursive(obj);
    dsc->radius = lv_obj_get_style_radius(obj, part);
    dsc->bg_opa = scale_opa(lv_obj_get_style_bg_opa(obj, part), opa);
    dsc->bg_color = lv_obj_get_style_bg_color(obj, part);
    if(dsc->bg_opa > LV_OPA_MIN) {
        dsc->bg_grad_dir = lv_obj_get_style_bg_grad_dir(obj, part);
        if(dsc->bg_grad_dir != LV_GRAD_DIR_NONE) dsc->bg_grad_color = lv_obj_get_style_bg_grad_color(obj, part);
    }
    dsc->bg_img_src = lv_obj_get_style_bg_img_src(obj, part);
    if(dsc->bg_img_src) {
        dsc->bg_img_opa = scale_opa(lv_obj_get_style_bg_img_opa(obj, part), opa);
        dsc->bg_img_tiled = lv_obj_get_style_bg_img_tiled(obj, part);
    }
    dsc->border_width = lv_obj_get_style_border_width(obj, part);
    if(dsc->border_width > 0) {
        dsc->border_opa = scale_opa(lv_obj_get_style_border_opa(obj, part), opa);
        if(dsc->border_opa > LV_OPA_MIN) {
            dsc->border_color = lv_obj_get_style_border_color(obj, part);
            dsc->border_side = lv_obj_get_style_border_side(obj, part);
            dsc->border_post = lv_obj_get_style_border_post(obj, part);
        }
    }
    dsc->outline_width = lv_obj_get_style_outline_width(obj, part);
    if(dsc->outline_width > 0) {
        dsc->outline_color = lv_obj_get_style_outline_color(obj, part);
        dsc->outline_pad = lv_obj_get_style_outline_pad(obj, part);
        dsc->outline_opa = scale_opa(lv_obj_get_style_outline_opa(obj, part), opa);
    }
    dsc->blend_mode = lv_obj_get_style_blend_mode(obj, part);
}

void lv_obj_init_draw_label_dsc(lv_obj_t *obj, uint32_t part, lv_draw_label_dsc_t *dsc)
{
    lv_draw_label_dsc_init(dsc);
    dsc->opa = scale_opa(lv_obj_get_style_text_opa(obj, part), _lv_obj_get_opa_recursive(obj));
    dsc->color = lv_obj_get_style_text_color(obj, part);
    dsc->letter_space = lv_obj_get_style_text_letter_space(obj, part);
    dsc->line_space = lv_obj_get_style_text_line_space(obj, part);
    dsc->decor = lv_obj_get_style_text_decor(obj, part);
    dsc->font = lv_obj_get_style_text_font(obj, part);
    dsc->align = lv_obj_get_style_text_align(obj, part);
    dsc->blend_mode = lv_obj_get_style_blend_mode(obj, part);
}

void lv_obj_init_draw_img_dsc(lv_obj_t *obj, uint32_t part, lv_draw_img_dsc_t *dsc)
{
    lv_draw_img_dsc_init(dsc);
    dsc->opa = scale_opa(lv_obj_get_style_img_opa(obj, part), _lv_obj_get_opa_recursive(obj));
    dsc->recolor = lv_obj_get_style_img_recolor(obj, part);
    dsc->recolor_opa = lv_obj_get_style_img_recolor_opa(obj, part);
    dsc->blend_mode = lv_obj_get_style_blend_mode(obj, part);
}

void lv_obj_init_draw_line_dsc(lv_obj_t *obj, uint32_t part, lv_draw_line_dsc_t *dsc)
{
    lv_draw_line_dsc_init(dsc);
    dsc->opa = scale_opa(lv_obj_get_style_line_opa(obj, part), _lv_obj_get_opa_recursive(obj));
    dsc->width = lv_obj_get_style_line_width(obj, part);
    dsc->color = lv_obj_get_style_line_color(obj, part);
    dsc->dash_width = lv_obj_get_style_line_dash_width(obj, part);
    dsc->dash_gap = lv_obj_get_style_line_dash_gap(obj, part);
    dsc->round_start = lv_obj_get_style_line_rounded(obj, part);
    dsc->round_end = dsc->round_start;
    dsc->blend_mode = lv_obj_get_style_blend_mode(obj, part);
}

lv_coord_t _lv_obj_get_ext_draw_size(const lv_obj_t *obj)
{
    lv_coord_t ext = 0;
    lv_event_send((lv_obj_t *)obj, LV_EVENT_REFR_EXT_DRAW_SIZE, &ext);
    return ext;
}

void _lv_obj_redraw(lv_draw_ctx_t *ctx, lv_obj_t *obj)
{
    if(obj->flags & LV_OBJ_FLAG_HIDDEN) return;
    const lv_area_t *clip_ori = ctx->clip_area;
    lv_area_t clip_obj;
    bool overflow = obj->flags & LV_OBJ_FLAG_OVERFLOW_VISIBLE;
    lv_area_t ext_coords = obj->coords;
    lv_coord_t ext = _lv_obj_get_ext_draw_size(obj);
    ext_coords.x1 -= ext;
    ext_coords.y1 -= ext;
    ext_coords.x2 += ext;
    ext_coords.y2 += ext;
    bool should_draw = _lv_area_intersect(&clip_obj, clip_ori, &ext_coords) || overflow;
    if(should_draw) {
        ctx->clip_area = &clip_obj;
        if(lv_event_send(obj, LV_EVENT_DRAW_MAIN_BEGIN, ctx) != LV_RES_OK) {
            ctx->clip_area = clip_ori;
            return;
        }
        if(lv_event_send(obj, LV_EVENT_DRAW_MAIN, ctx) != LV_RES_OK) {
            ctx->clip_area = clip_ori;
            return;
        }
        if(lv_event_send(obj, LV_EVENT_DRAW_MAIN_END, ctx) != LV_RES_OK) {
            ctx->clip_area = clip_ori;
            return;
        }
    }
    lv_area_t clip_children;
    bool refr_children = true;
    if(overflow) clip_children = *clip_ori;
    else refr_children = _lv_area_intersect(&clip_children, clip_ori, &obj->coords);
    if(refr_children && !obj->children.empty()) {
        // Clip corner: children end at the rounded corners (pixels under them kept).
        lv_coord_t radius = lv_obj_get_style_radius(obj, 0);
        bool clip_corner = radius > 0 && ctx->buf && lv_obj_get_style_clip_corner(obj, 0);
        _lv_corner_save_t saved;
        if(clip_corner) _lv_draw_sw_corners_save(ctx, &obj->coords, radius, &clip_children, &saved);
        for(size_t i = 0; i < obj->children.size(); i++) {
            lv_obj_t *child = obj->children[i];
            ctx->clip_area = &clip_children;
            _lv_obj_redraw(ctx, child);
        }
        if(clip_corner) {
            ctx->clip_area = &clip_children;
            _lv_draw_sw_corners_restore(ctx, &saved);
        }
    }
    if(should_draw) {
        ctx->clip_area = &clip_obj;
        lv_event_send(obj, LV_EVENT_DRAW_POST_BEGIN, ctx);
        lv_event_send(obj, LV_EVENT_DRAW_POST, ctx);
        lv_event_send(obj, LV_EVENT_DRAW_POST_END, ctx);
    }
    ctx->clip_area = clip_ori;
}
