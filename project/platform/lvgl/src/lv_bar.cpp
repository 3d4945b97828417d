// The bar: a value in a range (0..100 unless set) shown by the indicator part over the
// main part; set_value takes effect at once (animated changes jump to the target).
#include "lv_internal.h"

struct bar_t {
    int32_t min, max, value, start_value;
    lv_bar_mode_t mode;
};

static void bar_constructor(const lv_obj_class_t *, lv_obj_t *obj)
{
    bar_t *b = new bar_t();
    b->min = 0;
    b->max = 100;
    obj->ext = b;
    obj->flags &= ~(LV_OBJ_FLAG_CHECKABLE | LV_OBJ_FLAG_SCROLLABLE);
}

static void bar_destructor(const lv_obj_class_t *, lv_obj_t *obj)
{
    delete (bar_t *)obj->ext;
    obj->ext = NULL;
}

static void bar_event(const lv_obj_class_t *, lv_event_t *e);

const lv_obj_class_t lv_bar_class = {&lv_obj_class, "bar", bar_constructor, bar_destructor, bar_event,
                                     LV_DPI_DEF * 2, LV_DPI_DEF / 10, 0};

lv_obj_t *lv_bar_create(lv_obj_t *parent)
{
    return _lv_obj_create_of(&lv_bar_class, parent);
}

static bar_t *ext(const lv_obj_t *obj)
{
    LV_ASSERT_OBJ(obj);
    LV_ASSERT_MSG(lv_obj_has_class(obj, &lv_bar_class), "not a bar");
    return (bar_t *)obj->ext;
}

void lv_bar_set_value(lv_obj_t *obj, int32_t value, lv_anim_enable_t anim)
{
    (void)anim;
    bar_t *b = ext(obj);
    value = LV_CLAMP(b->min, value, b->max);
    if(b->value == value) return;
    b->value = value;
    lv_obj_invalidate(obj);
}

void lv_bar_set_start_value(lv_obj_t *obj, int32_t start_value, lv_anim_enable_t anim)
{
    (void)anim;
    bar_t *b = ext(obj);
    b->start_value = LV_CLAMP(b->min, start_value, b->value);
    lv_obj_invalidate(obj);
}

void lv_bar_set_range(lv_obj_t *obj, int32_t min, int32_t max)
{
    bar_t *b = ext(obj);
    if(min > max) {
        int32_t t = min;
        min = max;
        max = t;
    }
    b->min = min;
    b->max = max;
    b->value = LV_CLAMP(min, b->value, max);
    b->start_value = LV_CLAMP(min, b->start_value, b->value);
    lv_obj_invalidate(obj);
}

void lv_bar_set_mode(lv_obj_t *obj, lv_bar_mode_t mode)
{
    ext(obj)->mode = mode;
    lv_obj_invalidate(obj);
}

int32_t lv_bar_get_value(const lv_obj_t *obj) { return ext(obj)->value; }
int32_t lv_bar_get_min_value(const lv_obj_t *obj) { return ext(obj)->min; }
int32_t lv_bar_get_max_value(const lv_obj_t *obj) { return ext(obj)->max; }

static void bar_event(const lv_obj_class_t *, lv_event_t *e)
{
    if(e->code != LV_EVENT_DRAW_MAIN) return;
    lv_obj_t *obj = e->current_target;
    bar_t *b = (bar_t *)obj->ext;
    lv_area_t ind;
    lv_obj_get_content_coords(obj, &ind); // the indicator lies inside the main part's padding
    lv_coord_t range = b->max - b->min;
    if(range <= 0) return;
    int32_t from = b->mode == LV_BAR_MODE_RANGE ? b->start_value : b->min;
    bool hor = lv_area_get_width(&ind) >= lv_area_get_height(&ind);
    lv_coord_t len = hor ? lv_area_get_width(&ind) : lv_area_get_height(&ind);
    lv_coord_t a = (lv_coord_t)((int64_t)len * (from - b->min) / range);
    lv_coord_t z = (lv_coord_t)((int64_t)len * (b->value - b->min) / range);
    if(z <= a) return;
    if(hor) {
        ind.x2 = ind.x1 + z - 1;
        ind.x1 += a;
    }
    else {
        ind.y1 = ind.y2 - z + 1;
        ind.y2 -= a;
    }
    lv_draw_rect_dsc_t dsc;
    lv_obj_init_draw_rect_dsc(obj, LV_PART_INDICATOR, &dsc);
    lv_draw_rect((lv_draw_ctx_t *)e->param, &dsc, &ind);
}
