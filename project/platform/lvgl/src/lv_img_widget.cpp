// The image widget: a file path (copied) or a descriptor (kept by pointer) as source,
// its size from the decoded header (0x0 when the source cannot be read), zoom and angle
// around a pivot drawn without changing the layout, tiling at zoom 1.
#include <string>

#include "lv_internal.h"

struct img_t {
    std::string path;
    const void *src;
    lv_img_src_t src_type;
    lv_coord_t w, h;
    uint16_t zoom;
    int16_t angle;
    lv_point_t pivot;
    lv_point_t offset;
    bool antialias;
};

static void img_constructor(const lv_obj_class_t *, lv_obj_t *obj);
static void img_destructor(const lv_obj_class_t *, lv_obj_t *obj);
static void img_event(const lv_obj_class_t *, lv_event_t *e);

const lv_obj_class_t lv_img_class = {&lv_obj_class, "img", img_constructor, img_destructor, img_event,
                                     LV_SIZE_CONTENT, LV_SIZE_CONTENT, 0};

extern const char *(*_lv_test_src_of)(const lv_obj_t *obj);

static const char *img_src_of(const lv_obj_t *obj)
{
    if(!lv_obj_has_class(obj, &lv_img_class)) return NULL;
    img_t *m = (img_t *)obj->ext;
    if(m->src_type == LV_IMG_SRC_FILE) return m->path.c_str();
    return m->src ? "(descriptor)" : NULL;
}

static img_t *ext(const lv_obj_t *obj)
{
    LV_ASSERT_OBJ(obj);
    LV_ASSERT_MSG(lv_obj_has_class(obj, &lv_img_class), "not an image");
    return (img_t *)obj->ext;
}

static void img_constructor(const lv_obj_class_t *, lv_obj_t *obj)
{
    img_t *m = new img_t();
    m->src_type = LV_IMG_SRC_UNKNOWN;
    m->zoom = LV_IMG_ZOOM_NONE;
    m->antialias = true;
    obj->ext = m;
    obj->flags &= ~(LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_SCROLLABLE);
    obj->flags |= LV_OBJ_FLAG_ADV_HITTEST;
    _lv_test_src_of = img_src_of;
}

static void img_destructor(const lv_obj_class_t *, lv_obj_t *obj)
{
    delete (img_t *)obj->ext;
    obj->ext = NULL;
}

lv_obj_t *lv_img_create(lv_obj_t *parent) { return _lv_obj_create_of(&lv_img_class, parent); }

void lv_img_set_src(lv_obj_t *obj, const void *src)
{
    img_t *m = ext(obj);
    lv_obj_invalidate(obj);
    lv_img_header_t header;
    lv_img_decoder_get_info(src, &header); // zeroed when it cannot be read
    m->src_type = lv_img_src_get_type(src);
    if(m->src_type == LV_IMG_SRC_FILE) {
        m->path = (const char *)src;
        m->src = m->path.c_str();
    }
    else {
        m->path.clear();
        m->src = src;
    }
    if(src == NULL) m->src_type = LV_IMG_SRC_UNKNOWN;
    m->w = header.w;
    m->h = header.h;
    m->pivot.x = m->w / 2;
    m->pivot.y = m->h / 2;
    lv_obj_refresh_self_size(obj);
    lv_obj_invalidate(obj);
}

const void *lv_img_get_src(lv_obj_t *obj) { return ext(obj)->src; }

void lv_img_set_zoom(lv_obj_t *obj, uint16_t zoom)
{
    img_t *m = ext(obj);
    if(zoom == 0) zoom = 1;
    if(m->zoom == zoom) return;
    lv_obj_invalidate(obj);
    m->zoom = zoom;
    lv_obj_invalidate(obj);
}

uint16_t lv_img_get_zoom(lv_obj_t *obj) { return ext(obj)->zoom; }

void lv_img_set_angle(lv_obj_t *obj, int16_t angle)
{
    img_t *m = ext(obj);
    m->angle = angle;
    lv_obj_invalidate(obj);
}

void lv_img_set_pivot(lv_obj_t *obj, lv_coord_t x, lv_coord_t y)
{
    img_t *m = ext(obj);
    m->pivot.x = x;
    m->pivot.y = y;
    lv_obj_invalidate(obj);
}

void lv_img_get_pivot(lv_obj_t *obj, lv_point_t *pivot) { *pivot = ext(obj)->pivot; }

void lv_img_set_offset_x(lv_obj_t *obj, lv_coord_t x)
{
    ext(obj)->offset.x = x;
    lv_obj_invalidate(obj);
}

void lv_img_set_offset_y(lv_obj_t *obj, lv_coord_t y)
{
    ext(obj)->offset.y = y;
    lv_obj_invalidate(obj);
}

void lv_img_set_antialias(lv_obj_t *obj, bool antialias) { ext(obj)->antialias = antialias; }

// Area the zoomed image covers: the object's box scaled around the pivot.
static lv_area_t zoomed_area(const lv_obj_t *obj, const img_t *m)
{
    lv_area_t a;
    lv_coord_t px = obj->coords.x1 + m->pivot.x, py = obj->coords.y1 + m->pivot.y;
    a.x1 = px - (m->pivot.x * m->zoom) / 256;
    a.y1 = py - (m->pivot.y * m->zoom) / 256;
    a.x2 = a.x1 + (m->w * m->zoom) / 256 - 1;
    a.y2 = a.y1 + (m->h * m->zoom) / 256 - 1;
    return a;
}

static void img_event(const lv_obj_class_t *, lv_event_t *e)
{
    lv_obj_t *obj = e->current_target;
    img_t *m = (img_t *)obj->ext;
    switch(e->code) {
    case LV_EVENT_REFR_EXT_DRAW_SIZE: {
        // A zoomed picture reaches past the object's box.
        if(m->zoom <= LV_IMG_ZOOM_NONE && m->angle == 0) break;
        lv_area_t a = zoomed_area(obj, m);
        lv_coord_t ext = LV_MAX(LV_MAX(obj->coords.x1 - a.x1, a.x2 - obj->coords.x2),
                                LV_MAX(obj->coords.y1 - a.y1, a.y2 - obj->coords.y2));
        if(m->angle != 0) ext = LV_MAX(ext, LV_MAX(m->w, m->h));
        lv_event_set_ext_draw_size(e, ext + 1);
        break;
    }
    case LV_EVENT_GET_SELF_SIZE: {
        lv_point_t *p = (lv_point_t *)e->param;
        p->x = LV_MAX(p->x, m->w);
        p->y = LV_MAX(p->y, m->h);
        break;
    }
    case LV_EVENT_DRAW_MAIN: {
        if(!m->src || m->w == 0 || m->h == 0) break;
        lv_draw_ctx_t *ctx = (lv_draw_ctx_t *)e->param;
        lv_draw_img_dsc_t dsc;
        lv_obj_init_draw_img_dsc(obj, LV_PART_MAIN, &dsc);
        dsc.zoom = m->zoom;
        dsc.angle = m->angle;
        dsc.pivot = m->pivot;
        dsc.antialias = m->antialias;
        if(m->zoom != LV_IMG_ZOOM_NONE || m->angle != 0) {
            lv_area_t a = zoomed_area(obj, m);
            lv_draw_img(ctx, &dsc, &a, m->src);
            break;
        }
        // At zoom 1 the picture repeats over a larger object.
        lv_area_t clip;
        if(!_lv_area_intersect(&clip, &obj->coords, ctx->clip_area)) break;
        const lv_area_t *ori = ctx->clip_area;
        ctx->clip_area = &clip;
        for(lv_coord_t y = obj->coords.y1 + m->offset.y % m->h; y <= obj->coords.y2; y += m->h) {
            for(lv_coord_t x = obj->coords.x1 + m->offset.x % m->w; x <= obj->coords.x2; x += m->w) {
                lv_area_t tile = {x, y, x + m->w - 1, y + m->h - 1};
                lv_draw_img(ctx, &dsc, &tile, m->src);
            }
        }
        ctx->clip_area = ori;
        break;
    }
    default: break;
    }
}
