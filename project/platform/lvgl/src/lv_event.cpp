// Events: the widget's own handling (base class first), then the object's callbacks in
// the order they were added, then bubbling to parents that ask for it. Deleting the
// target inside a callback ends the event safely.
#include "lv_internal.h"

static struct {
    lv_event_t *head; // innermost running event
    uint32_t last_id;
} events = {NULL, _LV_EVENT_LAST};

void _lv_event_mark_deleted(lv_obj_t *obj)
{
    for(lv_event_t *e = events.head; e; e = e->prev) {
        if(e->target == obj || e->current_target == obj) e->deleted = 1;
    }
}

void _lv_obj_class_event(const lv_obj_class_t *class_p, lv_event_t *e)
{
    if(class_p->base_class) {
        _lv_obj_class_event(class_p->base_class, e);
        if(e->deleted) return;
    }
    if(class_p->event_cb) class_p->event_cb(class_p, e);
}

static lv_res_t event_send_core(lv_event_t *e)
{
    lv_obj_t *obj = e->current_target;
    _lv_obj_class_event(obj->class_p, e);
    if(e->deleted) return LV_RES_INV;
    for(size_t i = 0; i < obj->events.size(); i++) {
        lv_event_dsc_t *d = obj->events[i];
        if(d->filter != LV_EVENT_ALL && d->filter != e->code) continue;
        e->user_data = d->user_data;
        d->cb(e);
        if(e->deleted) return LV_RES_INV;
        if(e->stop_processing) return LV_RES_OK;
    }
    if((obj->flags & LV_OBJ_FLAG_EVENT_BUBBLE) && obj->parent && !e->stop_bubbling) {
        e->current_target = obj->parent;
        return event_send_core(e);
    }
    return LV_RES_OK;
}

lv_res_t lv_event_send(lv_obj_t *obj, lv_event_code_t code, void *param)
{
    if(obj == NULL) return LV_RES_OK;
    LV_ASSERT_OBJ(obj);
    lv_event_t e = {};
    e.target = obj;
    e.current_target = obj;
    e.code = code;
    e.param = param;
    e.prev = events.head;
    events.head = &e;
    lv_res_t res = event_send_core(&e);
    events.head = e.prev;
    return res;
}

lv_event_dsc_t *lv_obj_add_event_cb(lv_obj_t *obj, lv_event_cb_t cb, lv_event_code_t filter, void *user_data)
{
    LV_ASSERT_OBJ(obj);
    lv_event_dsc_t *d = new lv_event_dsc_t{cb, user_data, filter};
    obj->events.push_back(d);
    return d;
}

static bool remove_where(lv_obj_t *obj, lv_event_cb_t cb, const void *user_data, bool match_user_data,
                         const lv_event_dsc_t *dsc)
{
    LV_ASSERT_OBJ(obj);
    for(size_t i = 0; i < obj->events.size(); i++) {
        lv_event_dsc_t *d = obj->events[i];
        bool hit = dsc ? d == dsc : (cb == NULL || d->cb == cb) && (!match_user_data || d->user_data == user_data);
        if(hit) {
            obj->events.erase(obj->events.begin() + (long)i);
            delete d;
            return true;
        }
    }
    return false;
}

bool lv_obj_remove_event_cb(lv_obj_t *obj, lv_event_cb_t cb) { return remove_where(obj, cb, NULL, false, NULL); }

bool lv_obj_remove_event_cb_with_user_data(lv_obj_t *obj, lv_event_cb_t cb, const void *user_data)
{
    return remove_where(obj, cb, user_data, true, NULL);
}

bool lv_obj_remove_event_dsc(lv_obj_t *obj, lv_event_dsc_t *dsc) { return remove_where(obj, NULL, NULL, false, dsc); }

void *lv_obj_get_event_user_data(lv_obj_t *obj, lv_event_cb_t cb)
{
    LV_ASSERT_OBJ(obj);
    for(lv_event_dsc_t *d : obj->events)
        if(d->cb == cb) return d->user_data;
    return NULL;
}

lv_obj_t *lv_event_get_target(lv_event_t *e) { return e->target; }
lv_obj_t *lv_event_get_current_target(lv_event_t *e) { return e->current_target; }
lv_event_code_t lv_event_get_code(lv_event_t *e) { return (lv_event_code_t)(e->code & ~LV_EVENT_PREPROCESS); }
void *lv_event_get_param(lv_event_t *e) { return e->param; }
void *lv_event_get_user_data(lv_event_t *e) { return e->user_data; }
void lv_event_stop_bubbling(lv_event_t *e) { e->stop_bubbling = 1; }
void lv_event_stop_processing(lv_event_t *e) { e->stop_processing = 1; }

uint32_t lv_event_get_key(lv_event_t *e)
{
    if(e->code != LV_EVENT_KEY || e->param == NULL) return 0;
    return *(const uint32_t *)e->param;
}

lv_indev_t *lv_event_get_indev(lv_event_t *e)
{
    switch(e->code) {
    case LV_EVENT_PRESSED:
    case LV_EVENT_PRESSING:
    case LV_EVENT_PRESS_LOST:
    case LV_EVENT_SHORT_CLICKED:
    case LV_EVENT_LONG_PRESSED:
    case LV_EVENT_LONG_PRESSED_REPEAT:
    case LV_EVENT_CLICKED:
    case LV_EVENT_RELEASED:
    case LV_EVENT_FOCUSED:
    case LV_EVENT_DEFOCUSED:
    case LV_EVENT_CANCEL: return (lv_indev_t *)e->param;
    default: return NULL;
    }
}

lv_draw_ctx_t *lv_event_get_draw_ctx(lv_event_t *e)
{
    switch(e->code) {
    case LV_EVENT_DRAW_MAIN_BEGIN:
    case LV_EVENT_DRAW_MAIN:
    case LV_EVENT_DRAW_MAIN_END:
    case LV_EVENT_DRAW_POST_BEGIN:
    case LV_EVENT_DRAW_POST:
    case LV_EVENT_DRAW_POST_END: return (lv_draw_ctx_t *)e->param;
    default: return NULL;
    }
}

const lv_area_t *lv_event_get_old_size(lv_event_t *e)
{
    return e->code == LV_EVENT_SIZE_CHANGED ? (const lv_area_t *)e->param : NULL;
}

void lv_event_set_ext_draw_size(lv_event_t *e, lv_coord_t size)
{
    if(e->code != LV_EVENT_REFR_EXT_DRAW_SIZE) return;
    lv_coord_t *cur = (lv_coord_t *)e->param;
    *cur = LV_MAX(*cur, size);
}

uint32_t lv_event_register_id(void) { return ++events.last_id; }
