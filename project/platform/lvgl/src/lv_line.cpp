// The line widget: a polyline through points the caller keeps (only the pointer is
// stored), sized by the largest coordinates, drawn with the line styles.
#include "lv_internal.h"

struct line_t {
    const lv_point_t *points;
    uint16_t point_num;
    bool y_inv;
};

static void line_constructor(const lv_obj_class_t *, lv_obj_t *obj)
{
    obj->ext = new line_t();
    obj->flags &= ~LV_OBJ_FLAG_CLICKABLE;
}

static void line_destructor(const lv_obj_class_t *, lv_obj_t *obj)
{
    delete (line_t *)obj->ext;
    obj->ext = NULL;
}

static void line_event(const lv_obj_class_t *, lv_event_t *e);

const lv_obj_class_t lv_line_class = {&lv_obj_class, "line", line_constructor, line_destructor, line_event,
                                      LV_SIZE_CONTENT, LV_SIZE_CONTENT, 0};

lv_obj_t *lv_line_create(lv_obj_t *parent)
{
    return _lv_obj_create_of(&lv_line_class, parent);
}

static line_t *ext(const lv_obj_t *obj)
{
    LV_ASSERT_OBJ(obj);
    LV_ASSERT_MSG(lv_obj_has_class(obj, &lv_line_class), "not a line");
    return (line_t *)obj->ext;
}

void lv_line_set_points(lv_obj_t *obj, const lv_point_t points[], uint16_t point_num)
{
    line_t *l = ext(obj);
    l->points = points;
    l->point_num = point_num;
    lv_obj_refresh_self_size(obj);
    lv_obj_invalidate(obj);
}

void lv_line_set_y_invert(lv_obj_t *obj, bool en)
{
    ext(obj)->y_inv = en;
    lv_obj_invalidate(obj);
}

static void line_event(const lv_obj_class_t *, lv_event_t *e)
{
    lv_obj_t *obj = e->current_target;
    line_t *l = (line_t *)obj->ext;
    if(e->code == LV_EVENT_REFR_EXT_DRAW_SIZE) {
        lv_event_set_ext_draw_size(e, lv_obj_get_style_line_width(obj, 0) / 2 + 1);
    }
    else if(e->code == LV_EVENT_GET_SELF_SIZE) {
        if(!l->points || l->point_num == 0) return;
        lv_point_t *p = (lv_point_t *)e->param;
        lv_coord_t w = 0, h = 0;
        for(uint16_t i = 0; i < l->point_num; i++) {
            w = LV_MAX(w, l->points[i].x);
            h = LV_MAX(h, l->points[i].y);
        }
        p->x = LV_MAX(p->x, w);
        p->y = LV_MAX(p->y, h);
    }
    else if(e->code == LV_EVENT_DRAW_MAIN) {
        if(!l->points || l->point_num < 2) return;
        lv_draw_ctx_t *ctx = (lv_draw_ctx_t *)e->param;
        lv_draw_line_dsc_t dsc;
        lv_obj_init_draw_line_dsc(obj, LV_PART_MAIN, &dsc);
        // Round ends reach half a width past the points: allow drawing outside the box.
        lv_area_t clip = *ctx->clip_area;
        const lv_area_t *ori = ctx->clip_area;
        lv_coord_t h = lv_obj_get_height(obj);
        for(uint16_t i = 0; i + 1 < l->point_num; i++) {
            lv_point_t a = {obj->coords.x1 + l->points[i].x,
                            obj->coords.y1 + (l->y_inv ? h - l->points[i].y : l->points[i].y)};
            lv_point_t b = {obj->coords.x1 + l->points[i + 1].x,
                            obj->coords.y1 + (l->y_inv ? h - l->points[i + 1].y : l->points[i + 1].y)};
            ctx->clip_area = &clip;
            lv_draw_line(ctx, &dsc, &a, &b);
        }
        ctx->clip_area = ori;
    }
}
