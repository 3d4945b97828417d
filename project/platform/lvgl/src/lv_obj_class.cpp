// The base object class and its own event handling: re-layout when its size or
// children change, focus and press states, key scrolling, and drawing of its main part.
#include "lv_internal.h"

const lv_obj_class_t lv_obj_class = {NULL, "obj", NULL, NULL, _lv_obj_base_event, LV_DPI_DEF, LV_DPI_DEF, 0};

static void key_scroll(lv_obj_t *obj, uint32_t key)
{
    lv_coord_t y_max = LV_MAX(0, lv_obj_get_scroll_top(obj) + lv_obj_get_scroll_bottom(obj));
    lv_coord_t x_max = LV_MAX(0, lv_obj_get_scroll_left(obj) + lv_obj_get_scroll_right(obj));
    lv_coord_t y = lv_obj_get_scroll_y(obj), x = lv_obj_get_scroll_x(obj);
    if(key == LV_KEY_DOWN) y += lv_obj_get_height(obj) / 4;
    else if(key == LV_KEY_UP) y -= lv_obj_get_height(obj) / 4;
    else if(key == LV_KEY_RIGHT) x += lv_obj_get_width(obj) / 4;
    else if(key == LV_KEY_LEFT) x -= lv_obj_get_width(obj) / 4;
    else return;
    lv_obj_scroll_to(obj, LV_CLAMP(0, x, x_max), LV_CLAMP(0, y, y_max), LV_ANIM_OFF);
}

void _lv_obj_base_event(const lv_obj_class_t *class_p, lv_event_t *e)
{
    (void)class_p;
    lv_obj_t *obj = e->current_target;
    switch(e->code) {
    case LV_EVENT_CHILD_CHANGED:
        if(lv_obj_get_style_width(obj, 0) == LV_SIZE_CONTENT || lv_obj_get_style_height(obj, 0) == LV_SIZE_CONTENT ||
           lv_obj_get_style_layout(obj, 0) || lv_obj_get_style_align(obj, 0))
            lv_obj_mark_layout_as_dirty(obj);
        break;
    case LV_EVENT_SIZE_CHANGED:
        if(lv_obj_get_style_layout(obj, 0) || lv_obj_get_style_align(obj, 0)) lv_obj_mark_layout_as_dirty(obj);
        for(lv_obj_t *child : obj->children) lv_obj_mark_layout_as_dirty(child);
        break;
    case LV_EVENT_STYLE_CHANGED:
        // Padding or borders may have changed: the children need placing again.
        for(lv_obj_t *child : obj->children) lv_obj_mark_layout_as_dirty(child);
        lv_obj_mark_layout_as_dirty(obj);
        break;
    case LV_EVENT_FOCUSED: {
        if(obj->flags & LV_OBJ_FLAG_SCROLL_ON_FOCUS) lv_obj_scroll_to_view_recursive(obj, LV_ANIM_OFF);
        lv_state_t state = LV_STATE_FOCUSED;
        lv_indev_t *indev = lv_indev_get_act();
        if(!indev) indev = (lv_indev_t *)e->param;
        lv_indev_type_t type = indev ? lv_indev_get_type(indev) : LV_INDEV_TYPE_NONE;
        if(type == LV_INDEV_TYPE_KEYPAD || type == LV_INDEV_TYPE_ENCODER) state |= LV_STATE_FOCUS_KEY;
        if(obj->group && lv_group_get_editing(obj->group)) {
            lv_obj_add_state(obj, state | LV_STATE_EDITED);
        }
        else {
            lv_obj_add_state(obj, state);
            lv_obj_clear_state(obj, LV_STATE_EDITED);
        }
        break;
    }
    case LV_EVENT_DEFOCUSED: lv_obj_clear_state(obj, LV_STATE_FOCUSED | LV_STATE_FOCUS_KEY | LV_STATE_EDITED); break;
    case LV_EVENT_PRESSED: lv_obj_add_state(obj, LV_STATE_PRESSED); break;
    case LV_EVENT_RELEASED:
    case LV_EVENT_PRESS_LOST: lv_obj_clear_state(obj, LV_STATE_PRESSED); break;
    case LV_EVENT_CLICKED:
        if(obj->flags & LV_OBJ_FLAG_CHECKABLE) {
            if(obj->state & LV_STATE_CHECKED) lv_obj_clear_state(obj, LV_STATE_CHECKED);
            else lv_obj_add_state(obj, LV_STATE_CHECKED);
            lv_event_send(obj, LV_EVENT_VALUE_CHANGED, NULL);
        }
        break;
    case LV_EVENT_KEY:
        if((obj->flags & LV_OBJ_FLAG_SCROLLABLE) && (obj->flags & LV_OBJ_FLAG_SCROLL_WITH_ARROW))
            key_scroll(obj, lv_event_get_key(e));
        break;
    case LV_EVENT_DRAW_MAIN: {
        lv_draw_rect_dsc_t dsc;
        lv_obj_init_draw_rect_dsc(obj, LV_PART_MAIN, &dsc);
        if(dsc.border_post) dsc.border_width = 0; // drawn after the children
        lv_draw_rect((lv_draw_ctx_t *)e->param, &dsc, &obj->coords);
        break;
    }
    case LV_EVENT_DRAW_POST: {
        if(!lv_obj_get_style_border_post(obj, LV_PART_MAIN)) break;
        lv_draw_rect_dsc_t dsc;
        lv_obj_init_draw_rect_dsc(obj, LV_PART_MAIN, &dsc);
        dsc.bg_opa = LV_OPA_TRANSP;
        dsc.bg_img_src = NULL;
        lv_draw_rect((lv_draw_ctx_t *)e->param, &dsc, &obj->coords);
        break;
    }
    default: break;
    }
}
