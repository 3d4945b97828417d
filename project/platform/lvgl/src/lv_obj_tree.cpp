// The object tree: creation with the theme and the widget's constructor, recursive
// deletion (safe inside callbacks), the live-object registry, parents and child order,
// flags, states and user data.
#include <algorithm>
#include <unordered_set>

#include "lv_internal.h"

static struct {
    std::unordered_set<const lv_obj_t *> live;
    // The handle last found live: an object's draw events check the same handle several
    // times in a row. Cleared when any object leaves the registry.
    const lv_obj_t *last_found;
} tree;

void _lv_obj_registry_add(lv_obj_t *obj) { tree.live.insert(obj); }
void _lv_obj_registry_remove(lv_obj_t *obj)
{
    tree.live.erase(obj);
    tree.last_found = NULL;
}
bool _lv_obj_registry_has(const lv_obj_t *obj)
{
    if(obj && obj == tree.last_found) return true;
    if(!obj || !tree.live.count(obj)) return false;
    tree.last_found = obj;
    return true;
}
void _lv_obj_registry_clear(void)
{
    tree.live.clear();
    tree.last_found = NULL;
}
size_t lv_test_obj_count(void) { return tree.live.size(); }

static void obj_construct(const lv_obj_class_t *class_p, lv_obj_t *obj)
{
    if(class_p->base_class) obj_construct(class_p->base_class, obj);
    if(class_p->constructor_cb) class_p->constructor_cb(class_p, obj);
}

static void obj_destruct(const lv_obj_class_t *class_p, lv_obj_t *obj)
{
    if(class_p->destructor_cb) class_p->destructor_cb(class_p, obj);
    if(class_p->base_class) obj_destruct(class_p->base_class, obj);
}

lv_obj_t *_lv_obj_create_of(const lv_obj_class_t *class_p, lv_obj_t *parent)
{
    if(parent) LV_ASSERT_OBJ(parent);
    lv_obj_t *obj = new _lv_obj_t();
    obj->class_p = class_p;
    obj->parent = parent;
    obj->scroll_dir = LV_DIR_ALL;
    obj->scrollbar_mode = LV_SCROLLBAR_MODE_AUTO;
    _lv_obj_registry_add(obj);
    if(parent == NULL) {
        lv_disp_t *disp = _lv_disp_creating() ? _lv_disp_creating() : lv_disp_get_default();
        LV_ASSERT_MSG(disp != NULL, "no display registered to create a screen on");
        lv_area_set(&obj->coords, 0, 0, lv_disp_get_hor_res(disp) - 1, lv_disp_get_ver_res(disp) - 1);
        _lv_disp_add_screen(disp, obj);
    }
    else {
        parent->children.push_back(obj);
        lv_area_set(&obj->coords, parent->coords.x1, parent->coords.y1, parent->coords.x1 - 1,
                    parent->coords.y1 - 1);
    }
    obj->flags = LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_SNAPPABLE | LV_OBJ_FLAG_CLICK_FOCUSABLE |
                 LV_OBJ_FLAG_SCROLLABLE | LV_OBJ_FLAG_SCROLL_ELASTIC | LV_OBJ_FLAG_SCROLL_MOMENTUM |
                 LV_OBJ_FLAG_SCROLL_WITH_ARROW;
    if(parent) obj->flags |= LV_OBJ_FLAG_PRESS_LOCK | LV_OBJ_FLAG_SCROLL_CHAIN | LV_OBJ_FLAG_GESTURE_BUBBLE;

    lv_obj_enable_style_refresh(false);
    lv_theme_apply(obj);
    obj_construct(class_p, obj);
    lv_obj_enable_style_refresh(true);
    lv_obj_refresh_style(obj, LV_PART_ANY, LV_STYLE_PROP_ANY);
    lv_obj_mark_layout_as_dirty(obj);
    if(class_p->group_def && lv_group_get_default()) lv_group_add_obj(lv_group_get_default(), obj);
    if(parent) {
        lv_event_send(parent, LV_EVENT_CHILD_CHANGED, obj);
        lv_event_send(parent, LV_EVENT_CHILD_CREATED, obj);
    }
    lv_obj_invalidate(obj);
    return obj;
}

lv_obj_t *lv_obj_create(lv_obj_t *parent) { return _lv_obj_create_of(&lv_obj_class, parent); }

static void obj_del_core(lv_obj_t *obj)
{
    if(lv_event_send(obj, LV_EVENT_DELETE, NULL) == LV_RES_INV) return;
    obj->being_deleted = 1;
    _lv_event_mark_deleted(obj);
    while(!obj->children.empty()) obj_del_core(obj->children.front());

    _lv_group_obj_deleted(obj);
    _lv_indev_obj_deleted(obj);
    obj_destruct(obj->class_p, obj);
    for(lv_obj_style_t &s : obj->styles) {
        if(s.is_local) {
            lv_style_reset(s.style);
            delete s.style;
        }
    }
    for(lv_event_dsc_t *d : obj->events) delete d;
    if(obj->parent == NULL) {
        _lv_disp_obj_deleted(obj);
    }
    else {
        auto &sib = obj->parent->children;
        sib.erase(std::find(sib.begin(), sib.end(), obj));
    }
    _lv_obj_registry_remove(obj);
    delete obj;
}

void lv_obj_del(lv_obj_t *obj)
{
    LV_ASSERT_OBJ(obj);
    if(obj->being_deleted) return;
    lv_obj_invalidate(obj);
    lv_obj_t *par = obj->parent;
    obj_del_core(obj);
    if(par && _lv_obj_registry_has(par)) {
        lv_event_send(par, LV_EVENT_CHILD_CHANGED, NULL);
        lv_event_send(par, LV_EVENT_CHILD_DELETED, NULL);
    }
}

void lv_obj_clean(lv_obj_t *obj)
{
    LV_ASSERT_OBJ(obj);
    lv_obj_invalidate(obj);
    while(!obj->children.empty()) obj_del_core(obj->children.front());
    obj->scroll_x = 0;
    obj->scroll_y = 0;
}

static void del_timer_cb(lv_timer_t *t)
{
    lv_obj_t *obj = (lv_obj_t *)t->user_data;
    if(_lv_obj_registry_has(obj)) lv_obj_del(obj);
}

void lv_obj_del_delayed(lv_obj_t *obj, uint32_t delay_ms)
{
    LV_ASSERT_OBJ(obj);
    lv_timer_t *t = lv_timer_create(del_timer_cb, delay_ms, obj);
    lv_timer_set_repeat_count(t, 1);
}

void lv_obj_del_async(lv_obj_t *obj) { lv_obj_del_delayed(obj, 0); }

void lv_obj_set_parent(lv_obj_t *obj, lv_obj_t *parent)
{
    LV_ASSERT_OBJ(obj);
    if(obj->parent == NULL) {
        LV_LOG_WARN("Can't set the parent of a screen");
        return;
    }
    if(parent == NULL) {
        LV_LOG_WARN("Can't set parent == NULL to an object");
        return;
    }
    LV_ASSERT_OBJ(parent);
    if(parent == obj->parent) return;
    lv_obj_invalidate(obj);
    lv_obj_t *old = obj->parent;
    old->children.erase(std::find(old->children.begin(), old->children.end(), obj));
    parent->children.push_back(obj);
    obj->parent = parent;
    lv_event_send(old, LV_EVENT_CHILD_CHANGED, obj);
    lv_event_send(old, LV_EVENT_CHILD_DELETED, NULL);
    lv_event_send(parent, LV_EVENT_CHILD_CHANGED, obj);
    lv_event_send(parent, LV_EVENT_CHILD_CREATED, NULL);
    lv_obj_mark_layout_as_dirty(obj);
    lv_obj_invalidate(obj);
}

void lv_obj_move_to_index(lv_obj_t *obj, int32_t index)
{
    LV_ASSERT_OBJ(obj);
    lv_obj_t *parent = obj->parent;
    if(!parent) return;
    int32_t cnt = (int32_t)parent->children.size();
    if(index < 0) index += cnt;
    int32_t old_index = (int32_t)lv_obj_get_index(obj);
    if(index < 0 || index >= cnt || index == old_index) return;
    auto &ch = parent->children;
    ch.erase(ch.begin() + old_index);
    ch.insert(ch.begin() + index, obj);
    lv_event_send(parent, LV_EVENT_CHILD_CHANGED, NULL);
    lv_obj_invalidate(parent);
}

void lv_obj_move_foreground(lv_obj_t *obj) { lv_obj_move_to_index(obj, -1); }
void lv_obj_move_background(lv_obj_t *obj) { lv_obj_move_to_index(obj, 0); }

void lv_obj_swap(lv_obj_t *a, lv_obj_t *b)
{
    LV_ASSERT_OBJ(a);
    LV_ASSERT_OBJ(b);
    if(!a->parent || !b->parent) return;
    uint32_t ia = lv_obj_get_index(a), ib = lv_obj_get_index(b);
    lv_obj_t *pa = a->parent, *pb = b->parent;
    pa->children[ia] = b;
    pb->children[ib] = a;
    a->parent = pb;
    b->parent = pa;
    lv_event_send(pa, LV_EVENT_CHILD_CHANGED, NULL);
    if(pa != pb) lv_event_send(pb, LV_EVENT_CHILD_CHANGED, NULL);
    lv_obj_invalidate(pa);
    if(pa != pb) lv_obj_invalidate(pb);
}

lv_obj_t *lv_obj_get_screen(const lv_obj_t *obj)
{
    LV_ASSERT_OBJ(obj);
    while(obj->parent) obj = obj->parent;
    return (lv_obj_t *)obj;
}

lv_disp_t *lv_obj_get_disp(const lv_obj_t *obj)
{
    const lv_obj_t *scr = lv_obj_get_screen(obj);
    for(lv_disp_t *d = lv_disp_get_next(NULL); d; d = lv_disp_get_next(d)) {
        for(uint32_t i = 0; i < d->screen_cnt; i++)
            if(d->screens[i] == scr) return d;
    }
    return lv_disp_get_default();
}

lv_obj_t *lv_obj_get_parent(const lv_obj_t *obj)
{
    LV_ASSERT_OBJ(obj);
    return obj->parent;
}

lv_obj_t *lv_obj_get_child(const lv_obj_t *obj, int32_t id)
{
    LV_ASSERT_OBJ(obj);
    int32_t cnt = (int32_t)obj->children.size();
    if(id < 0) id += cnt;
    if(id < 0 || id >= cnt) return NULL;
    return obj->children[id];
}

uint32_t lv_obj_get_child_cnt(const lv_obj_t *obj)
{
    LV_ASSERT_OBJ(obj);
    return (uint32_t)obj->children.size();
}

uint32_t lv_obj_get_index(const lv_obj_t *obj)
{
    LV_ASSERT_OBJ(obj);
    if(!obj->parent) return 0xFFFFFFFF;
    const auto &ch = obj->parent->children;
    return (uint32_t)(std::find(ch.begin(), ch.end(), obj) - ch.begin());
}

bool lv_obj_is_valid(const lv_obj_t *obj) { return _lv_obj_registry_has(obj); }

bool lv_obj_check_type(const lv_obj_t *obj, const lv_obj_class_t *class_p)
{
    return obj && obj->class_p == class_p;
}

bool lv_obj_has_class(const lv_obj_t *obj, const lv_obj_class_t *class_p)
{
    for(const lv_obj_class_t *c = obj->class_p; c; c = c->base_class)
        if(c == class_p) return true;
    return false;
}

const lv_obj_class_t *lv_obj_get_class(const lv_obj_t *obj)
{
    LV_ASSERT_OBJ(obj);
    return obj->class_p;
}

void lv_obj_set_user_data(lv_obj_t *obj, void *user_data)
{
    LV_ASSERT_OBJ(obj);
    obj->user_data = user_data;
}

void *lv_obj_get_user_data(lv_obj_t *obj)
{
    LV_ASSERT_OBJ(obj);
    return obj->user_data;
}

lv_group_t *lv_obj_get_group(const lv_obj_t *obj)
{
    LV_ASSERT_OBJ(obj);
    return obj->group;
}

void lv_obj_add_flag(lv_obj_t *obj, lv_obj_flag_t f)
{
    LV_ASSERT_OBJ(obj);
    bool was_on_layout = lv_obj_is_layout_positioned(obj);
    if(f & LV_OBJ_FLAG_HIDDEN) lv_obj_invalidate(obj);
    obj->flags |= f;
    if((f & LV_OBJ_FLAG_HIDDEN) && (obj->state & LV_STATE_FOCUSED) && obj->group) {
        lv_group_focus_next(obj->group);
        lv_obj_t *next = lv_group_get_focused(obj->group);
        if(next) lv_obj_invalidate(next);
    }
    if(obj->parent &&
       (was_on_layout != lv_obj_is_layout_positioned(obj) || (f & (LV_OBJ_FLAG_LAYOUT_1 | LV_OBJ_FLAG_LAYOUT_2))))
        lv_obj_mark_layout_as_dirty(obj->parent);
}

void lv_obj_clear_flag(lv_obj_t *obj, lv_obj_flag_t f)
{
    LV_ASSERT_OBJ(obj);
    bool was_on_layout = lv_obj_is_layout_positioned(obj);
    obj->flags &= ~f;
    if(f & LV_OBJ_FLAG_HIDDEN) {
        lv_obj_invalidate(obj);
        if(lv_obj_is_layout_positioned(obj)) {
            lv_obj_mark_layout_as_dirty(obj->parent);
            lv_obj_mark_layout_as_dirty(obj);
        }
    }
    if(obj->parent &&
       (was_on_layout != lv_obj_is_layout_positioned(obj) || (f & (LV_OBJ_FLAG_LAYOUT_1 | LV_OBJ_FLAG_LAYOUT_2))))
        lv_obj_mark_layout_as_dirty(obj->parent);
}

bool lv_obj_has_flag(const lv_obj_t *obj, lv_obj_flag_t f)
{
    LV_ASSERT_OBJ(obj);
    return (obj->flags & f) == f;
}

bool lv_obj_has_flag_any(const lv_obj_t *obj, lv_obj_flag_t f)
{
    LV_ASSERT_OBJ(obj);
    return (obj->flags & f) != 0;
}

// Restyles obj when a style of it names one of the states that changed.
static void set_state(lv_obj_t *obj, lv_state_t new_state)
{
    if(obj->state == new_state) return;
    lv_state_t changed = obj->state ^ new_state;
    obj->state = new_state;
    bool restyle = false;
    for(const lv_obj_style_t &s : obj->styles) {
        if(lv_obj_style_get_selector_state(s.selector) & changed) restyle = true;
    }
    if(restyle) lv_obj_refresh_style(obj, LV_PART_ANY, LV_STYLE_PROP_ANY);
    else lv_obj_invalidate(obj);
}

void lv_obj_add_state(lv_obj_t *obj, lv_state_t state)
{
    LV_ASSERT_OBJ(obj);
    set_state(obj, obj->state | state);
}

void lv_obj_clear_state(lv_obj_t *obj, lv_state_t state)
{
    LV_ASSERT_OBJ(obj);
    set_state(obj, obj->state & ~state);
}

lv_state_t lv_obj_get_state(const lv_obj_t *obj)
{
    LV_ASSERT_OBJ(obj);
    return obj->state;
}

bool lv_obj_has_state(const lv_obj_t *obj, lv_state_t state)
{
    LV_ASSERT_OBJ(obj);
    return (obj->state & state) != 0;
}
