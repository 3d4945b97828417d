// Styles attached to objects: local properties and shared styles with part and state
// selectors, resolution by priority and state weight, inheritance of text properties,
// defaults, and what a change must refresh (layout, children, redraw).
#include <algorithm>

#include "lv_internal.h"

static struct {
    bool refresh_enabled;
} obj_style = {true};

static size_t first_shared(const lv_obj_t *obj)
{
    size_t i = 0;
    while(i < obj->styles.size() && obj->styles[i].is_local) i++;
    return i;
}

void lv_obj_add_style(lv_obj_t *obj, lv_style_t *style, lv_style_selector_t selector)
{
    LV_ASSERT_OBJ(obj);
    // The newest shared style goes first after the local ones.
    obj->styles.insert(obj->styles.begin() + (long)first_shared(obj), lv_obj_style_t{style, selector, false});
    lv_obj_refresh_style(obj, lv_obj_style_get_selector_part(selector), LV_STYLE_PROP_ANY);
}

void lv_obj_remove_style(lv_obj_t *obj, lv_style_t *style, lv_style_selector_t selector)
{
    LV_ASSERT_OBJ(obj);
    lv_state_t state = lv_obj_style_get_selector_state(selector);
    lv_part_t part = lv_obj_style_get_selector_part(selector);
    bool removed = false;
    for(size_t i = 0; i < obj->styles.size();) {
        lv_obj_style_t &s = obj->styles[i];
        lv_state_t s_state = lv_obj_style_get_selector_state(s.selector);
        lv_part_t s_part = lv_obj_style_get_selector_part(s.selector);
        if((state != LV_STATE_ANY && s_state != state) || (part != LV_PART_ANY && s_part != part) ||
           (style && s.style != style)) {
            i++;
            continue;
        }
        if(s.is_local) {
            lv_style_reset(s.style);
            delete s.style;
        }
        obj->styles.erase(obj->styles.begin() + (long)i);
        removed = true;
    }
    if(removed) lv_obj_refresh_style(obj, part, LV_STYLE_PROP_ANY);
}

void lv_obj_remove_style_all(lv_obj_t *obj) { lv_obj_remove_style(obj, NULL, LV_PART_ANY | LV_STATE_ANY); }

static void report_core(lv_style_t *style, lv_obj_t *obj)
{
    for(const lv_obj_style_t &s : obj->styles) {
        if(style == NULL || s.style == style) {
            lv_obj_refresh_style(obj, LV_PART_ANY, LV_STYLE_PROP_ANY);
            break;
        }
    }
    for(size_t i = 0; i < obj->children.size(); i++) report_core(style, obj->children[i]);
}

void lv_obj_report_style_change(lv_style_t *style)
{
    if(!obj_style.refresh_enabled) return;
    for(lv_disp_t *d = lv_disp_get_next(NULL); d; d = lv_disp_get_next(d)) {
        for(uint32_t i = 0; i < d->screen_cnt; i++) report_core(style, d->screens[i]);
    }
}

void lv_obj_enable_style_refresh(bool en) { obj_style.refresh_enabled = en; }

static void refresh_children_style(lv_obj_t *obj)
{
    for(size_t i = 0; i < obj->children.size(); i++) {
        lv_obj_t *child = obj->children[i];
        lv_obj_invalidate(child);
        lv_event_send(child, LV_EVENT_STYLE_CHANGED, NULL);
        lv_obj_invalidate(child);
        refresh_children_style(child);
    }
}

void lv_obj_refresh_style(lv_obj_t *obj, lv_part_t part, lv_style_prop_t prop)
{
    LV_ASSERT_OBJ(obj);
    if(!obj_style.refresh_enabled) return;
    lv_obj_invalidate(obj);
    part = lv_obj_style_get_selector_part(part);
    bool any = prop == LV_STYLE_PROP_ANY;
    uint8_t flags = any ? 0xFF : lv_style_prop_get_flags(prop);
    bool is_layout = flags & LV_STYLE_PROP_LAYOUT_REFR;
    bool is_inherit = flags & LV_STYLE_PROP_INHERIT;
    if(is_layout) {
        if(part == LV_PART_ANY || part == LV_PART_MAIN || lv_obj_get_style_height(obj, 0) == LV_SIZE_CONTENT ||
           lv_obj_get_style_width(obj, 0) == LV_SIZE_CONTENT) {
            lv_event_send(obj, LV_EVENT_STYLE_CHANGED, NULL);
            lv_obj_mark_layout_as_dirty(obj);
        }
    }
    if((part == LV_PART_ANY || part == LV_PART_MAIN) && is_layout && obj->parent)
        lv_obj_mark_layout_as_dirty(obj->parent);
    lv_obj_invalidate(obj);
    if(any || (is_inherit && is_layout)) {
        if(part != LV_PART_SCROLLBAR) refresh_children_style(obj);
    }
}

// Finds prop in obj's styles for part: a style for exactly the object's state wins at
// once, otherwise the one naming the most state bits the object has.
static bool get_prop_core(const lv_obj_t *obj, lv_part_t part, lv_style_prop_t prop, lv_style_value_t *v)
{
    int32_t weight = -1;
    lv_state_t state = obj->state;
    lv_state_t state_inv = (lv_state_t)~state;
    for(const lv_obj_style_t &s : obj->styles) {
        if(lv_obj_style_get_selector_part(s.selector) != part) continue;
        lv_state_t state_act = lv_obj_style_get_selector_state(s.selector);
        if(state_act & state_inv) continue;
        if((int32_t)state_act <= weight) continue;
        lv_style_value_t tmp;
        if(lv_style_get_prop(s.style, prop, &tmp) == LV_RES_OK) {
            *v = tmp;
            if(state_act == state) return true;
            weight = state_act;
        }
    }
    return weight >= 0;
}

lv_style_value_t lv_obj_get_style_prop(const lv_obj_t *obj, lv_part_t part, lv_style_prop_t prop)
{
    lv_style_value_t v;
    bool inherit = lv_style_prop_get_flags(prop) & LV_STYLE_PROP_INHERIT;
    const lv_obj_t *o = obj;
    while(o) {
        if(get_prop_core(o, part, prop, &v)) return v;
        if(!inherit) break;
        if(part != LV_PART_MAIN) {
            part = LV_PART_MAIN;
            continue;
        }
        o = o->parent;
    }
    if(part == LV_PART_MAIN && (prop == LV_STYLE_WIDTH || prop == LV_STYLE_HEIGHT)) {
        const lv_obj_class_t *c = obj->class_p;
        while(c && (prop == LV_STYLE_WIDTH ? c->width_def : c->height_def) == 0) c = c->base_class;
        v.num = c ? (prop == LV_STYLE_WIDTH ? c->width_def : c->height_def) : 0;
        return v;
    }
    return lv_style_prop_get_default(prop);
}

static lv_style_t *get_local_style(lv_obj_t *obj, lv_style_selector_t selector, bool create)
{
    for(lv_obj_style_t &s : obj->styles) {
        if(s.is_local && s.selector == selector) return s.style;
    }
    if(!create) return NULL;
    lv_style_t *style = new lv_style_t;
    lv_style_init(style);
    obj->styles.insert(obj->styles.begin(), lv_obj_style_t{style, selector, true});
    return style;
}

void lv_obj_set_local_style_prop(lv_obj_t *obj, lv_style_prop_t prop, lv_style_value_t value,
                                 lv_style_selector_t selector)
{
    LV_ASSERT_OBJ(obj);
    lv_style_set_prop(get_local_style(obj, selector, true), prop, value);
    lv_obj_refresh_style(obj, lv_obj_style_get_selector_part(selector), prop);
}

lv_res_t lv_obj_get_local_style_prop(lv_obj_t *obj, lv_style_prop_t prop, lv_style_value_t *value,
                                     lv_style_selector_t selector)
{
    LV_ASSERT_OBJ(obj);
    lv_style_t *s = get_local_style(obj, selector, false);
    if(!s) return LV_RES_INV;
    return lv_style_get_prop(s, prop, value);
}

bool lv_obj_remove_local_style_prop(lv_obj_t *obj, lv_style_prop_t prop, lv_style_selector_t selector)
{
    LV_ASSERT_OBJ(obj);
    lv_style_t *s = get_local_style(obj, selector, false);
    if(!s || !lv_style_remove_prop(s, prop)) return false;
    lv_obj_refresh_style(obj, lv_obj_style_get_selector_part(selector), prop);
    return true;
}

lv_opa_t _lv_obj_get_opa_recursive(const lv_obj_t *obj)
{
    uint32_t opa = LV_OPA_COVER;
    for(const lv_obj_t *o = obj; o; o = o->parent) {
        lv_opa_t o_opa = lv_obj_get_style_opa(o, LV_PART_MAIN);
        if(o_opa <= LV_OPA_MIN) return LV_OPA_TRANSP;
        if(o_opa < LV_OPA_MAX) opa = (opa * o_opa) >> 8;
    }
    return (lv_opa_t)opa;
}
