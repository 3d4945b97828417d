// Scrolling as the pages use it: scroll offsets of a container, the content's extent
// beyond its content box, scroll by/to without animation (scroll to within the content),
// and bringing a child into view with the parent's snap and direction.
#include "lv_internal.h"

static lv_coord_t border(const lv_obj_t *o) { return lv_obj_get_style_border_width(o, LV_PART_MAIN); }

void lv_obj_set_scrollbar_mode(lv_obj_t *obj, lv_scrollbar_mode_t mode)
{
    LV_ASSERT_OBJ(obj);
    if(obj->scrollbar_mode == mode) return;
    obj->scrollbar_mode = mode;
    lv_obj_invalidate(obj);
}

lv_scrollbar_mode_t lv_obj_get_scrollbar_mode(const lv_obj_t *obj) { return obj->scrollbar_mode; }

void lv_obj_set_scroll_dir(lv_obj_t *obj, lv_dir_t dir)
{
    LV_ASSERT_OBJ(obj);
    obj->scroll_dir = dir;
}

lv_dir_t lv_obj_get_scroll_dir(const lv_obj_t *obj) { return obj->scroll_dir; }

void lv_obj_set_scroll_snap_x(lv_obj_t *obj, lv_scroll_snap_t align)
{
    LV_ASSERT_OBJ(obj);
    obj->snap_x = align;
}

void lv_obj_set_scroll_snap_y(lv_obj_t *obj, lv_scroll_snap_t align)
{
    LV_ASSERT_OBJ(obj);
    obj->snap_y = align;
}

lv_scroll_snap_t lv_obj_get_scroll_snap_x(const lv_obj_t *obj) { return obj->snap_x; }
lv_scroll_snap_t lv_obj_get_scroll_snap_y(const lv_obj_t *obj) { return obj->snap_y; }

lv_coord_t lv_obj_get_scroll_x(const lv_obj_t *obj)
{
    LV_ASSERT_OBJ(obj);
    return obj->scroll_x;
}

lv_coord_t lv_obj_get_scroll_y(const lv_obj_t *obj)
{
    LV_ASSERT_OBJ(obj);
    return obj->scroll_y;
}

lv_coord_t lv_obj_get_scroll_top(lv_obj_t *obj) { return lv_obj_get_scroll_y(obj); }
lv_coord_t lv_obj_get_scroll_left(lv_obj_t *obj) { return lv_obj_get_scroll_x(obj); }

// How far the content reaches past the bottom (vertical) or right side of the content
// box; negative when it ends short of it.
static lv_coord_t scroll_end(lv_obj_t *obj, bool vertical)
{
    LV_ASSERT_OBJ(obj);
    lv_coord_t child_res = LV_COORD_MIN;
    for(lv_obj_t *child : obj->children) {
        if(child->flags & (LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING)) continue;
        child_res = LV_MAX(child_res, vertical ? child->coords.y2 : child->coords.x2);
    }
    lv_coord_t pad_start = vertical ? lv_obj_get_style_pad_top(obj, 0) : lv_obj_get_style_pad_left(obj, 0);
    lv_coord_t pad_end = vertical ? lv_obj_get_style_pad_bottom(obj, 0) : lv_obj_get_style_pad_right(obj, 0);
    lv_coord_t b = border(obj);
    lv_coord_t edge = vertical ? obj->coords.y2 : obj->coords.x2;
    if(child_res != LV_COORD_MIN) child_res -= edge - pad_end - b;
    lv_coord_t size = vertical ? lv_obj_get_height(obj) : lv_obj_get_width(obj);
    lv_coord_t self = vertical ? lv_obj_get_self_height(obj) : lv_obj_get_self_width(obj);
    self -= size - pad_start - pad_end - 2 * b;
    self -= vertical ? lv_obj_get_scroll_y(obj) : lv_obj_get_scroll_x(obj);
    return LV_MAX(child_res, self);
}

lv_coord_t lv_obj_get_scroll_bottom(lv_obj_t *obj) { return scroll_end(obj, true); }
lv_coord_t lv_obj_get_scroll_right(lv_obj_t *obj) { return scroll_end(obj, false); }

void lv_obj_scroll_by(lv_obj_t *obj, lv_coord_t dx, lv_coord_t dy, lv_anim_enable_t anim_en)
{
    LV_ASSERT_OBJ(obj);
    (void)anim_en; // scrolling is immediate
    if(dx == 0 && dy == 0) return;
    obj->scroll_x -= dx;
    obj->scroll_y -= dy;
    lv_obj_move_children_by(obj, dx, dy, true);
    lv_event_send(obj, LV_EVENT_SCROLL, NULL);
    lv_obj_invalidate(obj);
}

void lv_obj_scroll_by_bounded(lv_obj_t *obj, lv_coord_t dx, lv_coord_t dy, lv_anim_enable_t anim_en)
{
    lv_coord_t x_max = LV_MAX(0, lv_obj_get_scroll_left(obj) + lv_obj_get_scroll_right(obj));
    lv_coord_t y_max = LV_MAX(0, lv_obj_get_scroll_top(obj) + lv_obj_get_scroll_bottom(obj));
    lv_coord_t nx = LV_CLAMP(0, obj->scroll_x - dx, x_max), ny = LV_CLAMP(0, obj->scroll_y - dy, y_max);
    lv_obj_scroll_by(obj, obj->scroll_x - nx, obj->scroll_y - ny, anim_en);
}

void lv_obj_scroll_to(lv_obj_t *obj, lv_coord_t x, lv_coord_t y, lv_anim_enable_t anim_en)
{
    lv_obj_scroll_to_x(obj, x, anim_en);
    lv_obj_scroll_to_y(obj, y, anim_en);
}

// Targets outside the content stop at its ends: 0, and as far as the content reaches
// past the content box (0 when it does not).
void lv_obj_scroll_to_x(lv_obj_t *obj, lv_coord_t x, lv_anim_enable_t anim_en)
{
    lv_coord_t x_max = LV_MAX(0, lv_obj_get_scroll_left(obj) + lv_obj_get_scroll_right(obj));
    lv_obj_scroll_by(obj, lv_obj_get_scroll_x(obj) - LV_CLAMP(0, x, x_max), 0, anim_en);
}

void lv_obj_scroll_to_y(lv_obj_t *obj, lv_coord_t y, lv_anim_enable_t anim_en)
{
    lv_coord_t y_max = LV_MAX(0, lv_obj_get_scroll_top(obj) + lv_obj_get_scroll_bottom(obj));
    lv_obj_scroll_by(obj, 0, lv_obj_get_scroll_y(obj) - LV_CLAMP(0, y, y_max), anim_en);
}

// Scrolls child's parent so area shows, keeping the content from being scrolled in
// past its ends; a snapping parent aligns the child instead.
static void scroll_area_into_view(const lv_area_t *area, lv_obj_t *child, lv_anim_enable_t anim_en)
{
    lv_obj_t *parent = child->parent;
    if(!parent || !(parent->flags & LV_OBJ_FLAG_SCROLLABLE)) return;
    lv_coord_t b = border(parent);

    const lv_area_t *ay = parent->snap_y != LV_SCROLL_SNAP_NONE ? &child->coords : area;
    lv_coord_t ptop = lv_obj_get_style_pad_top(parent, 0) + b;
    lv_coord_t pbottom = lv_obj_get_style_pad_bottom(parent, 0) + b;
    lv_coord_t top_diff = parent->coords.y1 + ptop - ay->y1;
    lv_coord_t bottom_diff = -(parent->coords.y2 - pbottom - ay->y2);
    lv_coord_t parent_h = lv_obj_get_height(parent) - ptop - pbottom;
    lv_coord_t y_scroll = 0;
    if(top_diff >= 0 && bottom_diff >= 0) y_scroll = 0;
    else if(top_diff > 0) {
        y_scroll = top_diff;
        if(lv_obj_get_scroll_top(parent) - y_scroll < 0) y_scroll = 0;
    }
    else if(bottom_diff > 0) {
        y_scroll = -bottom_diff;
        if(lv_obj_get_scroll_bottom(parent) + y_scroll < 0) y_scroll = 0;
    }
    switch(parent->snap_y) {
    case LV_SCROLL_SNAP_START: y_scroll += parent->coords.y1 + ptop - (ay->y1 + y_scroll); break;
    case LV_SCROLL_SNAP_END: y_scroll += parent->coords.y2 - pbottom - (ay->y2 + y_scroll); break;
    case LV_SCROLL_SNAP_CENTER:
        y_scroll += parent->coords.y1 + ptop + parent_h / 2 - (ay->y1 + lv_area_get_height(ay) / 2 + y_scroll);
        break;
    default: break;
    }

    const lv_area_t *ax = parent->snap_x != LV_SCROLL_SNAP_NONE ? &child->coords : area;
    lv_coord_t pleft = lv_obj_get_style_pad_left(parent, 0) + b;
    lv_coord_t pright = lv_obj_get_style_pad_right(parent, 0) + b;
    lv_coord_t left_diff = parent->coords.x1 + pleft - ax->x1;
    lv_coord_t right_diff = -(parent->coords.x2 - pright - ax->x2);
    lv_coord_t parent_w = lv_obj_get_width(parent) - pleft - pright;
    lv_coord_t x_scroll = 0;
    if(left_diff >= 0 && right_diff >= 0) x_scroll = 0;
    else if(left_diff > 0) {
        x_scroll = left_diff;
        if(lv_obj_get_scroll_left(parent) - x_scroll < 0) x_scroll = 0;
    }
    else if(right_diff > 0) {
        x_scroll = -right_diff;
        if(lv_obj_get_scroll_right(parent) + x_scroll < 0) x_scroll = 0;
    }
    switch(parent->snap_x) {
    case LV_SCROLL_SNAP_START: x_scroll += parent->coords.x1 + pleft - (ax->x1 + x_scroll); break;
    case LV_SCROLL_SNAP_END: x_scroll += parent->coords.x2 - pright - (ax->x2 + x_scroll); break;
    case LV_SCROLL_SNAP_CENTER:
        x_scroll += parent->coords.x1 + pleft + parent_w / 2 - (ax->x1 + lv_area_get_width(ax) / 2 + x_scroll);
        break;
    default: break;
    }

    if(!(parent->scroll_dir & LV_DIR_VER)) y_scroll = 0;
    if(!(parent->scroll_dir & LV_DIR_HOR)) x_scroll = 0;
    lv_obj_scroll_by(parent, x_scroll, y_scroll, anim_en);
}

void lv_obj_scroll_to_view(lv_obj_t *obj, lv_anim_enable_t anim_en)
{
    LV_ASSERT_OBJ(obj);
    lv_obj_update_layout(obj);
    scroll_area_into_view(&obj->coords, obj, anim_en);
}

void lv_obj_scroll_to_view_recursive(lv_obj_t *obj, lv_anim_enable_t anim_en)
{
    LV_ASSERT_OBJ(obj);
    lv_obj_update_layout(obj);
    lv_area_t area = obj->coords;
    for(lv_obj_t *child = obj; child->parent; child = child->parent) {
        lv_coord_t y0 = child->parent->scroll_y, x0 = child->parent->scroll_x;
        scroll_area_into_view(&area, child, anim_en);
        lv_area_move(&area, -(child->parent->scroll_x - x0), -(child->parent->scroll_y - y0));
    }
}

bool lv_obj_is_scrolling(const lv_obj_t *obj)
{
    (void)obj;
    return false;
}

void lv_obj_update_snap(lv_obj_t *obj, lv_anim_enable_t anim_en)
{
    (void)obj;
    (void)anim_en;
}

void lv_obj_readjust_scroll(lv_obj_t *obj, lv_anim_enable_t anim_en)
{
    (void)obj;
    (void)anim_en;
}
