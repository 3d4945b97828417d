// Position, size and alignment: sizes in pixels, percent of the parent's content box or
// the content size; positions inside the parent's content box (padding plus border);
// lazy layout brought up to date by lv_obj_update_layout; invalidation of what moved.
#include "lv_internal.h"

static struct {
    bool updating;
} pos;

static lv_coord_t border(const lv_obj_t *o) { return lv_obj_get_style_border_width(o, LV_PART_MAIN); }

static void set_coord_prop(lv_obj_t *obj, lv_style_prop_t prop, lv_coord_t v)
{
    lv_style_value_t cur;
    if(lv_obj_get_local_style_prop(obj, prop, &cur, 0) == LV_RES_OK && cur.num == v) return;
    lv_style_value_t nv;
    nv.ptr = NULL;
    nv.num = v;
    lv_obj_set_local_style_prop(obj, prop, nv, 0);
}

void lv_obj_set_pos(lv_obj_t *obj, lv_coord_t x, lv_coord_t y)
{
    lv_obj_set_x(obj, x);
    lv_obj_set_y(obj, y);
}

void lv_obj_set_x(lv_obj_t *obj, lv_coord_t x) { set_coord_prop(obj, LV_STYLE_X, x); }
void lv_obj_set_y(lv_obj_t *obj, lv_coord_t y) { set_coord_prop(obj, LV_STYLE_Y, y); }

void lv_obj_set_size(lv_obj_t *obj, lv_coord_t w, lv_coord_t h)
{
    lv_obj_set_width(obj, w);
    lv_obj_set_height(obj, h);
}

void lv_obj_set_width(lv_obj_t *obj, lv_coord_t w) { set_coord_prop(obj, LV_STYLE_WIDTH, w); }
void lv_obj_set_height(lv_obj_t *obj, lv_coord_t h) { set_coord_prop(obj, LV_STYLE_HEIGHT, h); }

void lv_obj_set_content_width(lv_obj_t *obj, lv_coord_t w)
{
    lv_obj_set_width(obj, w + lv_obj_get_style_pad_left(obj, 0) + lv_obj_get_style_pad_right(obj, 0) +
                              2 * border(obj));
}

void lv_obj_set_content_height(lv_obj_t *obj, lv_coord_t h)
{
    lv_obj_set_height(obj, h + lv_obj_get_style_pad_top(obj, 0) + lv_obj_get_style_pad_bottom(obj, 0) +
                               2 * border(obj));
}

void lv_obj_set_layout(lv_obj_t *obj, uint32_t layout) { lv_obj_set_style_layout(obj, (uint16_t)layout, 0); }

void lv_obj_set_align(lv_obj_t *obj, lv_align_t align) { lv_obj_set_style_align(obj, align, 0); }

void lv_obj_align(lv_obj_t *obj, lv_align_t align, lv_coord_t x_ofs, lv_coord_t y_ofs)
{
    lv_obj_set_style_align(obj, align, 0);
    lv_obj_set_pos(obj, x_ofs, y_ofs);
}

void lv_obj_align_to(lv_obj_t *obj, const lv_obj_t *base, lv_align_t align, lv_coord_t x_ofs, lv_coord_t y_ofs)
{
    LV_ASSERT_OBJ(obj);
    lv_obj_update_layout(obj);
    if(base == NULL) base = obj->parent;
    LV_ASSERT_OBJ(base);
    lv_obj_t *parent = obj->parent;
    lv_coord_t pleft = lv_obj_get_style_pad_left(parent, 0) + border(parent);
    lv_coord_t ptop = lv_obj_get_style_pad_top(parent, 0) + border(parent);
    lv_coord_t bleft = lv_obj_get_style_pad_left(base, 0) + border(base);
    lv_coord_t btop = lv_obj_get_style_pad_top(base, 0) + border(base);
    lv_coord_t w = lv_obj_get_width(obj), h = lv_obj_get_height(obj);
    lv_coord_t bw = lv_obj_get_width(base), bh = lv_obj_get_height(base);
    lv_coord_t bcw = lv_obj_get_content_width(base), bch = lv_obj_get_content_height(base);
    lv_coord_t x = 0, y = 0;
    if(align == LV_ALIGN_DEFAULT) align = LV_ALIGN_TOP_LEFT;
    switch(align) {
    case LV_ALIGN_CENTER: x = bcw / 2 - w / 2 + bleft; y = bch / 2 - h / 2 + btop; break;
    case LV_ALIGN_TOP_LEFT: x = bleft; y = btop; break;
    case LV_ALIGN_TOP_MID: x = bcw / 2 - w / 2 + bleft; y = btop; break;
    case LV_ALIGN_TOP_RIGHT: x = bcw - w + bleft; y = btop; break;
    case LV_ALIGN_BOTTOM_LEFT: x = bleft; y = bch - h + btop; break;
    case LV_ALIGN_BOTTOM_MID: x = bcw / 2 - w / 2 + bleft; y = bch - h + btop; break;
    case LV_ALIGN_BOTTOM_RIGHT: x = bcw - w + bleft; y = bch - h + btop; break;
    case LV_ALIGN_LEFT_MID: x = bleft; y = bch / 2 - h / 2 + btop; break;
    case LV_ALIGN_RIGHT_MID: x = bcw - w + bleft; y = bch / 2 - h / 2 + btop; break;
    case LV_ALIGN_OUT_TOP_LEFT: x = 0; y = -h; break;
    case LV_ALIGN_OUT_TOP_MID: x = bw / 2 - w / 2; y = -h; break;
    case LV_ALIGN_OUT_TOP_RIGHT: x = bw - w; y = -h; break;
    case LV_ALIGN_OUT_BOTTOM_LEFT: x = 0; y = bh; break;
    case LV_ALIGN_OUT_BOTTOM_MID: x = bw / 2 - w / 2; y = bh; break;
    case LV_ALIGN_OUT_BOTTOM_RIGHT: x = bw - w; y = bh; break;
    case LV_ALIGN_OUT_LEFT_TOP: x = -w; y = 0; break;
    case LV_ALIGN_OUT_LEFT_MID: x = -w; y = bh / 2 - h / 2; break;
    case LV_ALIGN_OUT_LEFT_BOTTOM: x = -w; y = bh - h; break;
    case LV_ALIGN_OUT_RIGHT_TOP: x = bw; y = 0; break;
    case LV_ALIGN_OUT_RIGHT_MID: x = bw; y = bh / 2 - h / 2; break;
    case LV_ALIGN_OUT_RIGHT_BOTTOM: x = bw; y = bh - h; break;
    default: break;
    }
    x += x_ofs + base->coords.x1 - parent->coords.x1 + lv_obj_get_scroll_left(parent) - pleft;
    y += y_ofs + base->coords.y1 - parent->coords.y1 + lv_obj_get_scroll_top(parent) - ptop;
    lv_obj_set_style_align(obj, LV_ALIGN_TOP_LEFT, 0);
    lv_obj_set_pos(obj, x, y);
}

void lv_obj_get_coords(const lv_obj_t *obj, lv_area_t *coords)
{
    LV_ASSERT_OBJ(obj);
    *coords = obj->coords;
}

lv_coord_t lv_obj_get_x(const lv_obj_t *obj)
{
    LV_ASSERT_OBJ(obj);
    const lv_obj_t *p = obj->parent;
    if(!p) return obj->coords.x1;
    return obj->coords.x1 - p->coords.x1 + lv_obj_get_scroll_x(p) - lv_obj_get_style_pad_left(p, 0) - border(p);
}

lv_coord_t lv_obj_get_y(const lv_obj_t *obj)
{
    LV_ASSERT_OBJ(obj);
    const lv_obj_t *p = obj->parent;
    if(!p) return obj->coords.y1;
    return obj->coords.y1 - p->coords.y1 + lv_obj_get_scroll_y(p) - lv_obj_get_style_pad_top(p, 0) - border(p);
}

lv_coord_t lv_obj_get_x2(const lv_obj_t *obj) { return lv_obj_get_x(obj) + lv_obj_get_width(obj); }
lv_coord_t lv_obj_get_y2(const lv_obj_t *obj) { return lv_obj_get_y(obj) + lv_obj_get_height(obj); }
lv_coord_t lv_obj_get_x_aligned(const lv_obj_t *obj) { return lv_obj_get_style_x(obj, 0); }
lv_coord_t lv_obj_get_y_aligned(const lv_obj_t *obj) { return lv_obj_get_style_y(obj, 0); }

lv_coord_t lv_obj_get_width(const lv_obj_t *obj)
{
    LV_ASSERT_OBJ(obj);
    return lv_area_get_width(&obj->coords);
}

lv_coord_t lv_obj_get_height(const lv_obj_t *obj)
{
    LV_ASSERT_OBJ(obj);
    return lv_area_get_height(&obj->coords);
}

lv_coord_t lv_obj_get_content_width(const lv_obj_t *obj)
{
    return lv_obj_get_width(obj) - lv_obj_get_style_pad_left(obj, 0) - lv_obj_get_style_pad_right(obj, 0) -
           2 * border(obj);
}

lv_coord_t lv_obj_get_content_height(const lv_obj_t *obj)
{
    return lv_obj_get_height(obj) - lv_obj_get_style_pad_top(obj, 0) - lv_obj_get_style_pad_bottom(obj, 0) -
           2 * border(obj);
}

void lv_obj_get_content_coords(const lv_obj_t *obj, lv_area_t *area)
{
    LV_ASSERT_OBJ(obj);
    lv_coord_t b = border(obj);
    *area = obj->coords;
    area->x1 += lv_obj_get_style_pad_left(obj, 0) + b;
    area->x2 -= lv_obj_get_style_pad_right(obj, 0) + b;
    area->y1 += lv_obj_get_style_pad_top(obj, 0) + b;
    area->y2 -= lv_obj_get_style_pad_bottom(obj, 0) + b;
}

lv_coord_t lv_obj_get_self_width(const lv_obj_t *obj)
{
    lv_point_t p = {0, LV_COORD_MIN};
    lv_event_send((lv_obj_t *)obj, LV_EVENT_GET_SELF_SIZE, &p);
    return p.x;
}

lv_coord_t lv_obj_get_self_height(const lv_obj_t *obj)
{
    lv_point_t p = {LV_COORD_MIN, 0};
    lv_event_send((lv_obj_t *)obj, LV_EVENT_GET_SELF_SIZE, &p);
    return p.y;
}

bool lv_obj_refresh_self_size(lv_obj_t *obj)
{
    if(lv_obj_get_style_width(obj, 0) != LV_SIZE_CONTENT && lv_obj_get_style_height(obj, 0) != LV_SIZE_CONTENT)
        return false;
    lv_obj_mark_layout_as_dirty(obj);
    return true;
}

bool lv_obj_is_layout_positioned(const lv_obj_t *obj)
{
    if(obj->flags & (LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_IGNORE_LAYOUT | LV_OBJ_FLAG_FLOATING)) return false;
    if(!obj->parent) return false;
    return lv_obj_get_style_layout(obj->parent, 0) != 0;
}

void lv_obj_mark_layout_as_dirty(lv_obj_t *obj)
{
    LV_ASSERT_OBJ(obj);
    obj->layout_inv = 1;
    lv_obj_t *scr = lv_obj_get_screen(obj);
    scr->scr_layout_inv = 1;
    lv_disp_t *disp = lv_obj_get_disp(scr);
    if(disp && disp->refr_timer) lv_timer_resume(disp->refr_timer);
}

// Content size along one axis: the largest of the self size and the extent of the
// children that neither hide nor float. Children aligned from the start side count
// where they end; the others only at offset 0 (else the size would chase them).
static lv_coord_t calc_content_size(lv_obj_t *obj, bool horizontal)
{
    if(horizontal) lv_obj_scroll_to_x(obj, 0, LV_ANIM_OFF);
    else lv_obj_scroll_to_y(obj, 0, LV_ANIM_OFF);
    lv_coord_t b = border(obj);
    lv_coord_t pad_start = (horizontal ? lv_obj_get_style_pad_left(obj, 0) : lv_obj_get_style_pad_top(obj, 0)) + b;
    lv_coord_t pad_end = (horizontal ? lv_obj_get_style_pad_right(obj, 0) : lv_obj_get_style_pad_bottom(obj, 0)) + b;
    lv_coord_t self = (horizontal ? lv_obj_get_self_width(obj) : lv_obj_get_self_height(obj)) + pad_start + pad_end;
    lv_coord_t start = horizontal ? obj->coords.x1 : obj->coords.y1;
    lv_coord_t child_res = LV_COORD_MIN;
    for(lv_obj_t *child : obj->children) {
        if(child->flags & (LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING)) continue;
        lv_coord_t child_end = (horizontal ? child->coords.x2 : child->coords.y2) - start + 1;
        if(lv_obj_is_layout_positioned(child)) {
            child_res = LV_MAX(child_res, child_end);
            continue;
        }
        lv_align_t al = lv_obj_get_style_align(child, 0);
        bool from_start = al == LV_ALIGN_DEFAULT ||
                          (horizontal ? (al == LV_ALIGN_TOP_LEFT || al == LV_ALIGN_BOTTOM_LEFT || al == LV_ALIGN_LEFT_MID)
                                      : (al == LV_ALIGN_TOP_LEFT || al == LV_ALIGN_TOP_MID || al == LV_ALIGN_TOP_RIGHT));
        if(from_start) child_res = LV_MAX(child_res, child_end);
        else if((horizontal ? lv_obj_get_style_x(child, 0) : lv_obj_get_style_y(child, 0)) == 0)
            child_res = LV_MAX(child_res, (horizontal ? lv_area_get_width(&child->coords)
                                                      : lv_area_get_height(&child->coords)) + pad_start);
    }
    if(child_res != LV_COORD_MIN) child_res += pad_end;
    return LV_MAX(child_res, self);
}

static lv_coord_t clamp_size(lv_coord_t v, lv_coord_t min_v, lv_coord_t max_v, lv_coord_t ref)
{
    if(LV_COORD_IS_PCT(min_v)) min_v = (ref * LV_COORD_GET_PCT(min_v)) / 100;
    if(LV_COORD_IS_PCT(max_v)) max_v = (ref * LV_COORD_GET_PCT(max_v)) / 100;
    return LV_CLAMP(min_v, v, max_v);
}

// One dimension's size from its style: content, percent of the parent's content (0 plus
// padding when the parent is itself content-sized, to avoid a loop) or pixels.
static lv_coord_t resolve_size(lv_obj_t *obj, bool horizontal)
{
    lv_obj_t *parent = obj->parent;
    lv_coord_t v = horizontal ? lv_obj_get_style_width(obj, 0) : lv_obj_get_style_height(obj, 0);
    lv_coord_t parent_content = horizontal ? lv_obj_get_content_width(parent) : lv_obj_get_content_height(parent);
    if(v == LV_SIZE_CONTENT) {
        v = calc_content_size(obj, horizontal);
    }
    else if(LV_COORD_IS_PCT(v)) {
        bool parent_content_sized = horizontal
                                        ? (!parent->w_layout && lv_obj_get_style_width(parent, 0) == LV_SIZE_CONTENT)
                                        : (!parent->h_layout && lv_obj_get_style_height(parent, 0) == LV_SIZE_CONTENT);
        if(parent_content_sized) {
            lv_coord_t b = border(obj);
            v = horizontal ? lv_obj_get_style_pad_left(obj, 0) + lv_obj_get_style_pad_right(obj, 0) + 2 * b
                           : lv_obj_get_style_pad_top(obj, 0) + lv_obj_get_style_pad_bottom(obj, 0) + 2 * b;
        }
        else {
            v = (LV_COORD_GET_PCT(v) * parent_content) / 100;
        }
    }
    lv_coord_t min_v = horizontal ? lv_obj_get_style_min_width(obj, 0) : lv_obj_get_style_min_height(obj, 0);
    lv_coord_t max_v = horizontal ? lv_obj_get_style_max_width(obj, 0) : lv_obj_get_style_max_height(obj, 0);
    return clamp_size(v, min_v, max_v, parent_content);
}

bool lv_obj_refr_size(lv_obj_t *obj)
{
    if(obj->w_layout && obj->h_layout) return false;
    lv_obj_t *parent = obj->parent;
    if(!parent) return false;
    lv_coord_t sx = obj->scroll_x, sy = obj->scroll_y;
    bool w_content = !obj->w_layout && lv_obj_get_style_width(obj, 0) == LV_SIZE_CONTENT;
    bool h_content = !obj->h_layout && lv_obj_get_style_height(obj, 0) == LV_SIZE_CONTENT;
    lv_coord_t w = obj->w_layout ? lv_obj_get_width(obj) : resolve_size(obj, true);
    lv_coord_t h = obj->h_layout ? lv_obj_get_height(obj) : resolve_size(obj, false);
    if(w_content || h_content) lv_obj_scroll_to(obj, sx, sy, LV_ANIM_OFF);
    if(lv_obj_get_width(obj) == w && lv_obj_get_height(obj) == h) return false;

    lv_obj_invalidate(obj);
    lv_area_t ori = obj->coords;
    obj->coords.x2 = obj->coords.x1 + w - 1;
    obj->coords.y2 = obj->coords.y1 + h - 1;
    lv_event_send(obj, LV_EVENT_SIZE_CHANGED, &ori);
    lv_event_send(parent, LV_EVENT_CHILD_CHANGED, obj);
    lv_obj_invalidate(obj);
    return true;
}

void lv_obj_move_children_by(lv_obj_t *obj, lv_coord_t dx, lv_coord_t dy, bool ignore_floating)
{
    for(lv_obj_t *child : obj->children) {
        if(ignore_floating && (child->flags & LV_OBJ_FLAG_FLOATING)) continue;
        lv_area_move(&child->coords, dx, dy);
        lv_obj_move_children_by(child, dx, dy, false);
    }
}

void lv_obj_move_to(lv_obj_t *obj, lv_coord_t x, lv_coord_t y)
{
    lv_obj_t *parent = obj->parent;
    if(parent) {
        x += parent->coords.x1;
        y += parent->coords.y1;
        if(!(obj->flags & LV_OBJ_FLAG_FLOATING)) {
            x -= lv_obj_get_scroll_x(parent);
            y -= lv_obj_get_scroll_y(parent);
        }
        lv_coord_t b = border(parent);
        x += lv_obj_get_style_pad_left(parent, 0) + b;
        y += lv_obj_get_style_pad_top(parent, 0) + b;
    }
    lv_coord_t dx = x - obj->coords.x1, dy = y - obj->coords.y1;
    if(dx == 0 && dy == 0) return;
    lv_obj_invalidate(obj);
    lv_area_move(&obj->coords, dx, dy);
    lv_obj_move_children_by(obj, dx, dy, false);
    lv_obj_invalidate(obj);
}

void lv_obj_refr_pos(lv_obj_t *obj)
{
    if(lv_obj_is_layout_positioned(obj)) return;
    lv_obj_t *parent = obj->parent;
    lv_coord_t x = lv_obj_get_style_x(obj, 0);
    lv_coord_t y = lv_obj_get_style_y(obj, 0);
    if(!parent) {
        lv_obj_move_to(obj, x, y);
        return;
    }
    lv_coord_t pw = lv_obj_get_content_width(parent), ph = lv_obj_get_content_height(parent);
    if(LV_COORD_IS_PCT(x)) x = (pw * LV_COORD_GET_PCT(x)) / 100;
    if(LV_COORD_IS_PCT(y)) y = (ph * LV_COORD_GET_PCT(y)) / 100;
    lv_coord_t w = lv_obj_get_width(obj), h = lv_obj_get_height(obj);
    lv_coord_t tr_x = lv_obj_get_style_translate_x(obj, 0), tr_y = lv_obj_get_style_translate_y(obj, 0);
    if(LV_COORD_IS_PCT(tr_x)) tr_x = (w * LV_COORD_GET_PCT(tr_x)) / 100;
    if(LV_COORD_IS_PCT(tr_y)) tr_y = (h * LV_COORD_GET_PCT(tr_y)) / 100;
    x += tr_x;
    y += tr_y;
    switch(lv_obj_get_style_align(obj, 0)) {
    case LV_ALIGN_TOP_MID: x += pw / 2 - w / 2; break;
    case LV_ALIGN_TOP_RIGHT: x += pw - w; break;
    case LV_ALIGN_LEFT_MID: y += ph / 2 - h / 2; break;
    case LV_ALIGN_BOTTOM_LEFT: y += ph - h; break;
    case LV_ALIGN_BOTTOM_MID: x += pw / 2 - w / 2; y += ph - h; break;
    case LV_ALIGN_BOTTOM_RIGHT: x += pw - w; y += ph - h; break;
    case LV_ALIGN_RIGHT_MID: x += pw - w; y += ph / 2 - h / 2; break;
    case LV_ALIGN_CENTER: x += pw / 2 - w / 2; y += ph / 2 - h / 2; break;
    default: break;
    }
    lv_obj_move_to(obj, x, y);
}

static void layout_update_core(lv_obj_t *obj)
{
    for(size_t i = 0; i < obj->children.size(); i++) layout_update_core(obj->children[i]);
    if(!obj->layout_inv) return;
    obj->layout_inv = 0;
    lv_obj_refr_size(obj);
    lv_obj_refr_pos(obj);
    if(!obj->children.empty() && lv_obj_get_style_layout(obj, 0) == LV_LAYOUT_FLEX) _lv_flex_update(obj);
}

void lv_obj_update_layout(const lv_obj_t *obj)
{
    if(pos.updating) return;
    pos.updating = true;
    lv_obj_t *scr = lv_obj_get_screen(obj);
    while(scr->scr_layout_inv) {
        scr->scr_layout_inv = 0;
        layout_update_core(scr);
    }
    pos.updating = false;
}

bool lv_obj_area_is_visible(const lv_obj_t *obj, lv_area_t *area)
{
    if(obj->flags & LV_OBJ_FLAG_HIDDEN) return false;
    lv_obj_t *scr = lv_obj_get_screen(obj);
    lv_disp_t *disp = lv_obj_get_disp(scr);
    if(!disp || (scr != disp->act_scr && scr != disp->prev_scr && scr != disp->top_layer && scr != disp->sys_layer))
        return false;
    lv_area_t ext_coords = obj->coords;
    lv_coord_t ext = _lv_obj_get_ext_draw_size(obj);
    ext_coords.x1 -= ext;
    ext_coords.y1 -= ext;
    ext_coords.x2 += ext;
    ext_coords.y2 += ext;
    if(!_lv_area_intersect(area, area, &ext_coords)) return false;
    for(const lv_obj_t *par = obj->parent; par; par = par->parent) {
        if(par->flags & LV_OBJ_FLAG_HIDDEN) return false;
        if(!(par->flags & LV_OBJ_FLAG_OVERFLOW_VISIBLE) && !_lv_area_intersect(area, area, &par->coords))
            return false;
    }
    return true;
}

bool lv_obj_is_visible(const lv_obj_t *obj)
{
    lv_area_t a = obj->coords;
    return lv_obj_area_is_visible(obj, &a);
}

void lv_obj_invalidate_area(const lv_obj_t *obj, const lv_area_t *area)
{
    LV_ASSERT_OBJ(obj);
    lv_area_t a = *area;
    if(!lv_obj_area_is_visible(obj, &a)) return;
    _lv_inv_area(lv_obj_get_disp(obj), &a);
}

void lv_obj_invalidate(const lv_obj_t *obj)
{
    LV_ASSERT_OBJ(obj);
    lv_area_t a = obj->coords;
    lv_coord_t ext = _lv_obj_get_ext_draw_size(obj);
    a.x1 -= ext;
    a.y1 -= ext;
    a.x2 += ext;
    a.y2 += ext;
    lv_obj_invalidate_area(obj, &a);
}

bool lv_obj_hit_test(lv_obj_t *obj, const lv_point_t *point)
{
    lv_area_t a = obj->coords;
    a.x1 -= obj->ext_click_pad;
    a.y1 -= obj->ext_click_pad;
    a.x2 += obj->ext_click_pad;
    a.y2 += obj->ext_click_pad;
    return _lv_area_is_point_on(&a, point, 0);
}

void lv_obj_set_ext_click_area(lv_obj_t *obj, lv_coord_t size)
{
    LV_ASSERT_OBJ(obj);
    obj->ext_click_pad = size;
}
