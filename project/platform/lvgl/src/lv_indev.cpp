// Input devices: drivers read by their own timer (LV_INDEV_DEF_READ_PERIOD), keypad
// processing through the bound group (NEXT/PREV move the focus; ENTER gives KEY,
// PRESSED, long press and repeat, RELEASED, SHORT_CLICKED and CLICKED; ESC gives KEY
// and CANCEL; other keys KEY, repeated while held), and press/click on pointers.
#include <algorithm>

#include "lv_internal.h"

static struct {
    std::vector<lv_indev_t *> list;
    lv_indev_t *act;   // device being processed
    lv_obj_t *obj_act; // object the processing acts on
} indevs;

void lv_indev_drv_init(lv_indev_drv_t *driver)
{
    *driver = lv_indev_drv_t{};
    driver->type = LV_INDEV_TYPE_NONE;
    driver->scroll_limit = 10;
    driver->scroll_throw = 10;
    driver->gesture_min_velocity = 3;
    driver->gesture_limit = 50;
    driver->long_press_time = LV_INDEV_DEF_LONG_PRESS_TIME;
    driver->long_press_repeat_time = LV_INDEV_DEF_LONG_PRESS_REP_TIME;
}

lv_indev_t *lv_indev_drv_register(lv_indev_drv_t *driver)
{
    if(driver->disp == NULL) driver->disp = lv_disp_get_default();
    if(driver->disp == NULL) {
        LV_LOG_WARN("no display registered for the input device");
        return NULL;
    }
    lv_indev_t *indev = new lv_indev_t();
    indev->driver = driver;
    indev->proc.reset_query = 1;
    driver->read_timer = lv_timer_create(lv_indev_read_timer_cb, LV_INDEV_DEF_READ_PERIOD, indev);
    indevs.list.push_back(indev);
    return indev;
}

void lv_indev_drv_update(lv_indev_t *indev, lv_indev_drv_t *new_drv)
{
    lv_timer_t *t = indev->driver->read_timer;
    indev->driver = new_drv;
    new_drv->read_timer = t;
    indev->proc.reset_query = 1;
}

void lv_indev_delete(lv_indev_t *indev)
{
    if(indev->driver->read_timer) lv_timer_del(indev->driver->read_timer);
    indevs.list.erase(std::find(indevs.list.begin(), indevs.list.end(), indev));
    if(indevs.act == indev) indevs.act = NULL;
    delete indev;
}

void _lv_indev_deinit(void)
{
    while(!indevs.list.empty()) lv_indev_delete(indevs.list.back());
}

lv_indev_t *lv_indev_get_next(lv_indev_t *indev)
{
    if(indev == NULL) return indevs.list.empty() ? NULL : indevs.list.front();
    auto it = std::find(indevs.list.begin(), indevs.list.end(), indev);
    if(it == indevs.list.end() || ++it == indevs.list.end()) return NULL;
    return *it;
}

lv_indev_t *lv_indev_get_act(void) { return indevs.act; }
lv_obj_t *lv_indev_get_obj_act(void) { return indevs.obj_act; }

lv_indev_type_t lv_indev_get_type(const lv_indev_t *indev)
{
    return indev ? indev->driver->type : LV_INDEV_TYPE_NONE;
}

void lv_indev_reset(lv_indev_t *indev, lv_obj_t *obj)
{
    for(lv_indev_t *i : indevs.list) {
        if(indev && i != indev) continue;
        if(obj == NULL || i->proc.act_obj == obj || i->proc.last_pressed == obj || indevs.obj_act == obj) {
            i->proc.reset_query = 1;
            if(i->proc.act_obj == obj || obj == NULL) i->proc.act_obj = NULL;
            if(i->proc.last_pressed == obj || obj == NULL) i->proc.last_pressed = NULL;
        }
    }
    if(obj == NULL || indevs.obj_act == obj) indevs.obj_act = NULL;
}

void _lv_indev_obj_deleted(lv_obj_t *obj)
{
    for(lv_indev_t *i : indevs.list) {
        bool in_group = i->group && lv_group_get_focused(i->group) == obj;
        if(i->proc.act_obj == obj || i->proc.last_pressed == obj || indevs.obj_act == obj || in_group)
            lv_indev_reset(i, obj);
    }
}

void lv_indev_set_group(lv_indev_t *indev, lv_group_t *group)
{
    if(indev->driver->type == LV_INDEV_TYPE_KEYPAD || indev->driver->type == LV_INDEV_TYPE_ENCODER) {
        indev->group = group;
    }
}

void lv_indev_get_point(const lv_indev_t *indev, lv_point_t *point)
{
    *point = indev->proc.act_point;
}

uint32_t lv_indev_get_key(const lv_indev_t *indev) { return indev->proc.last_key; }

lv_timer_t *lv_indev_get_read_timer(lv_indev_t *indev) { return indev->driver->read_timer; }

void lv_indev_enable(lv_indev_t *indev, bool en)
{
    for(lv_indev_t *i : indevs.list)
        if(indev == NULL || i == indev) i->proc.disabled = !en;
}

void lv_indev_wait_release(lv_indev_t *indev) { indev->proc.wait_until_release = 1; }

// True (and the object forgotten) when processing must stop: the object went away.
static bool reset_check(lv_indev_t *i)
{
    if(i->proc.reset_query) indevs.obj_act = NULL;
    return i->proc.reset_query;
}

static void keypad_proc(lv_indev_t *i, lv_indev_data_t *data)
{
    _lv_indev_proc_t &p = i->proc;
    if(data->state == LV_INDEV_STATE_PRESSED && p.wait_until_release) return;
    if(p.wait_until_release) {
        p.wait_until_release = 0;
        p.pr_timestamp = 0;
        p.long_pr_sent = 0;
        p.last_state = LV_INDEV_STATE_RELEASED;
    }
    lv_group_t *g = i->group;
    if(!g) return;
    lv_obj_t *act = lv_group_get_focused(g);
    indevs.obj_act = act;
    if(!act) return;
    bool dis = lv_obj_has_state(act, LV_STATE_DISABLED);
    uint32_t prev_key = p.last_key;
    p.last_key = data->key;
    lv_indev_state_t prev_state = p.last_state;
    p.last_state = data->state;

    if(data->state == LV_INDEV_STATE_PRESSED && prev_state == LV_INDEV_STATE_RELEASED) {
        p.pr_timestamp = lv_tick_get();
        if(data->key == LV_KEY_NEXT) {
            lv_group_set_editing(g, false);
            lv_group_focus_next(g);
            if(reset_check(i)) return;
        }
        else if(data->key == LV_KEY_PREV) {
            lv_group_set_editing(g, false);
            lv_group_focus_prev(g);
            if(reset_check(i)) return;
        }
        else if(!dis) {
            lv_group_send_data(g, data->key);
            if(reset_check(i)) return;
            if(data->key == LV_KEY_ENTER) {
                lv_event_send(act, LV_EVENT_PRESSED, i);
                if(reset_check(i)) return;
            }
            else if(data->key == LV_KEY_ESC) {
                lv_event_send(act, LV_EVENT_CANCEL, i);
                if(reset_check(i)) return;
            }
        }
    }
    else if(!dis && data->state == LV_INDEV_STATE_PRESSED && prev_state == LV_INDEV_STATE_PRESSED) {
        if(data->key == LV_KEY_ENTER) {
            lv_event_send(act, LV_EVENT_PRESSING, i);
            if(reset_check(i)) return;
        }
        if(!p.long_pr_sent && lv_tick_elaps(p.pr_timestamp) > i->driver->long_press_time) {
            p.long_pr_sent = 1;
            if(data->key == LV_KEY_ENTER) {
                p.longpr_rep_timestamp = lv_tick_get();
                lv_event_send(act, LV_EVENT_LONG_PRESSED, i);
                if(reset_check(i)) return;
            }
        }
        else if(p.long_pr_sent && lv_tick_elaps(p.longpr_rep_timestamp) > i->driver->long_press_repeat_time) {
            p.longpr_rep_timestamp = lv_tick_get();
            if(data->key == LV_KEY_ENTER) {
                lv_event_send(act, LV_EVENT_LONG_PRESSED_REPEAT, i);
                if(reset_check(i)) return;
            }
            else if(data->key == LV_KEY_NEXT) {
                lv_group_set_editing(g, false);
                lv_group_focus_next(g);
                if(reset_check(i)) return;
            }
            else if(data->key == LV_KEY_PREV) {
                lv_group_set_editing(g, false);
                lv_group_focus_prev(g);
                if(reset_check(i)) return;
            }
            else {
                lv_group_send_data(g, data->key);
                if(reset_check(i)) return;
            }
        }
    }
    else if(!dis && data->state == LV_INDEV_STATE_RELEASED && prev_state == LV_INDEV_STATE_PRESSED) {
        data->key = prev_key; // the read callback may have cleared the key on release
        if(data->key == LV_KEY_ENTER) {
            lv_event_send(act, LV_EVENT_RELEASED, i);
            if(reset_check(i)) return;
            if(!p.long_pr_sent) {
                lv_event_send(act, LV_EVENT_SHORT_CLICKED, i);
                if(reset_check(i)) return;
            }
            lv_event_send(act, LV_EVENT_CLICKED, i);
            if(reset_check(i)) return;
        }
        p.pr_timestamp = 0;
        p.long_pr_sent = 0;
    }
    indevs.obj_act = NULL;
}

// The topmost clickable, enabled object under pt: children first, newest on top.
static lv_obj_t *search_obj(lv_obj_t *obj, const lv_point_t *pt)
{
    if(obj->flags & LV_OBJ_FLAG_HIDDEN) return NULL;
    bool on = lv_obj_hit_test(obj, pt);
    if(!on && !(obj->flags & LV_OBJ_FLAG_OVERFLOW_VISIBLE)) return NULL;
    for(size_t k = obj->children.size(); k > 0; k--) {
        lv_obj_t *found = search_obj(obj->children[k - 1], pt);
        if(found) return found;
    }
    bool clickable = (obj->flags & LV_OBJ_FLAG_CLICKABLE) && !(obj->state & LV_STATE_DISABLED);
    return on && clickable ? obj : NULL;
}

lv_obj_t *lv_indev_search_obj(lv_obj_t *obj, lv_point_t *point) { return search_obj(obj, point); }

static void pointer_proc(lv_indev_t *i, lv_indev_data_t *data)
{
    _lv_indev_proc_t &p = i->proc;
    p.act_point = data->point;
    if(data->state == LV_INDEV_STATE_PRESSED) {
        if(p.wait_until_release) return;
        if(p.last_state == LV_INDEV_STATE_RELEASED) {
            lv_disp_t *d = i->driver->disp;
            lv_obj_t *found = NULL;
            if(d->sys_layer) found = search_obj(d->sys_layer, &data->point);
            if(!found && d->top_layer) found = search_obj(d->top_layer, &data->point);
            if(!found && d->act_scr) found = search_obj(d->act_scr, &data->point);
            p.act_obj = found;
            p.last_pressed = found;
            p.pr_timestamp = lv_tick_get();
            p.long_pr_sent = 0;
            p.reset_query = 0;
            p.last_state = LV_INDEV_STATE_PRESSED;
            if(found) {
                indevs.obj_act = found;
                lv_event_send(found, LV_EVENT_PRESSED, i);
                reset_check(i);
            }
        }
        else if(p.act_obj) {
            lv_obj_t *act = p.act_obj;
            indevs.obj_act = act;
            lv_event_send(act, LV_EVENT_PRESSING, i);
            if(reset_check(i)) return;
            if(!p.long_pr_sent && lv_tick_elaps(p.pr_timestamp) > i->driver->long_press_time) {
                p.long_pr_sent = 1;
                p.longpr_rep_timestamp = lv_tick_get();
                lv_event_send(act, LV_EVENT_LONG_PRESSED, i);
                if(reset_check(i)) return;
            }
            else if(p.long_pr_sent && lv_tick_elaps(p.longpr_rep_timestamp) > i->driver->long_press_repeat_time) {
                p.longpr_rep_timestamp = lv_tick_get();
                lv_event_send(act, LV_EVENT_LONG_PRESSED_REPEAT, i);
                if(reset_check(i)) return;
            }
        }
    }
    else {
        p.wait_until_release = 0;
        if(p.last_state == LV_INDEV_STATE_PRESSED && p.act_obj) {
            lv_obj_t *act = p.act_obj;
            indevs.obj_act = act;
            lv_event_send(act, LV_EVENT_RELEASED, i);
            if(!reset_check(i) && !p.long_pr_sent) {
                lv_event_send(act, LV_EVENT_SHORT_CLICKED, i);
            }
            if(!reset_check(i)) lv_event_send(act, LV_EVENT_CLICKED, i);
        }
        p.act_obj = NULL;
        p.last_state = LV_INDEV_STATE_RELEASED;
    }
    indevs.obj_act = NULL;
}

void lv_indev_read_timer_cb(lv_timer_t *timer)
{
    lv_indev_t *i = (lv_indev_t *)timer->user_data;
    if(i->proc.disabled || !i->driver->read_cb) return;
    indevs.act = i;
    lv_indev_data_t data;
    do {
        data = lv_indev_data_t{};
        data.point = i->proc.act_point;
        data.key = i->proc.last_key;
        i->driver->read_cb(i->driver, &data);
        if(i->proc.reset_query) {
            // A reset (start-up, or the acted-on object went away) forgets the press.
            i->proc.reset_query = 0;
            i->proc.act_obj = NULL;
            i->proc.long_pr_sent = 0;
            i->proc.pr_timestamp = 0;
            i->proc.longpr_rep_timestamp = 0;
        }
        if(i->driver->type == LV_INDEV_TYPE_KEYPAD) keypad_proc(i, &data);
        else if(i->driver->type == LV_INDEV_TYPE_POINTER) pointer_proc(i, &data);
        if(data.state == LV_INDEV_STATE_PRESSED && i->driver->disp) lv_disp_trig_activity(i->driver->disp);
        // The read callback may have deleted this device's timer with the device.
        if(std::find(indevs.list.begin(), indevs.list.end(), i) == indevs.list.end()) break;
    } while(data.continue_reading);
    indevs.act = NULL;
}
