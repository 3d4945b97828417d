// Groups: the objects a keypad moves the focus through, the focused object (which gets
// LV_STATE_FOCUSED, plus FOCUS_KEY when a keypad focused it), and key delivery to it.
#include <algorithm>

#include "lv_internal.h"

struct _lv_group_t {
    std::vector<lv_obj_t *> objs;
    lv_obj_t *focused;
    lv_group_focus_cb_t focus_cb;
    bool frozen;
    bool editing;
    bool wrap;
    void *user_data;
};

static struct {
    std::vector<lv_group_t *> list;
    lv_group_t *def;
} groups;

void _lv_group_deinit(void)
{
    for(lv_group_t *g : groups.list) delete g;
    groups.list.clear();
    groups.def = NULL;
}

static void assert_group(const lv_group_t *g)
{
    if(std::find(groups.list.begin(), groups.list.end(), g) == groups.list.end())
        _lv_assert_fail("use of a deleted or unknown group", __FILE__, __LINE__);
}

lv_group_t *lv_group_create(void)
{
    lv_group_t *g = new lv_group_t();
    g->wrap = true;
    groups.list.push_back(g);
    return g;
}

// The input device bound to g, for the focus events.
static lv_indev_t *group_indev(lv_group_t *g)
{
    for(lv_indev_t *i = lv_indev_get_next(NULL); i; i = lv_indev_get_next(i))
        if(i->group == g) return i;
    return NULL;
}

void lv_group_del(lv_group_t *g)
{
    assert_group(g);
    if(g->focused) {
        lv_obj_t *f = g->focused;
        g->focused = NULL;
        lv_event_send(f, LV_EVENT_DEFOCUSED, group_indev(g));
        if(_lv_obj_registry_has(f)) lv_obj_invalidate(f);
    }
    for(lv_indev_t *i = lv_indev_get_next(NULL); i; i = lv_indev_get_next(i))
        if(i->group == g) lv_indev_set_group(i, NULL);
    for(lv_obj_t *o : g->objs) o->group = NULL;
    if(groups.def == g) groups.def = NULL;
    groups.list.erase(std::find(groups.list.begin(), groups.list.end(), g));
    delete g;
}

void lv_group_set_default(lv_group_t *g) { groups.def = g; }
lv_group_t *lv_group_get_default(void) { return groups.def; }

static void focus_to(lv_group_t *g, lv_obj_t *next)
{
    if(next == g->focused) return;
    if(g->focused) {
        lv_obj_t *old = g->focused;
        if(lv_event_send(old, LV_EVENT_DEFOCUSED, group_indev(g)) != LV_RES_OK) return;
        lv_obj_invalidate(old);
    }
    g->focused = next;
    if(!next) return;
    if(lv_event_send(next, LV_EVENT_FOCUSED, group_indev(g)) != LV_RES_OK) return;
    lv_obj_invalidate(next);
    if(g->focus_cb) g->focus_cb(g);
}

// Moves to the next (or previous) focusable object: not hidden and not disabled.
static void focus_step(lv_group_t *g, bool forward)
{
    if(g->frozen || g->objs.empty()) return;
    int32_t n = (int32_t)g->objs.size();
    int32_t cur = -1;
    if(g->focused) cur = (int32_t)(std::find(g->objs.begin(), g->objs.end(), g->focused) - g->objs.begin());
    for(int32_t k = 1; k <= n; k++) {
        int32_t idx;
        if(cur < 0) idx = forward ? k - 1 : n - k;
        else {
            idx = cur + (forward ? k : -k);
            if(!g->wrap && (idx < 0 || idx >= n)) return;
            idx = ((idx % n) + n) % n;
        }
        lv_obj_t *o = g->objs[idx];
        if((o->flags & LV_OBJ_FLAG_HIDDEN) || (o->state & LV_STATE_DISABLED)) continue;
        focus_to(g, o);
        return;
    }
}

void lv_group_add_obj(lv_group_t *g, lv_obj_t *obj)
{
    assert_group(g);
    LV_ASSERT_OBJ(obj);
    if(obj->group == g) return;
    if(obj->group) lv_group_remove_obj(obj);
    obj->group = g;
    g->objs.push_back(obj);
    if(g->objs.size() == 1) focus_step(g, true);
}

void lv_group_remove_obj(lv_obj_t *obj)
{
    LV_ASSERT_OBJ(obj);
    lv_group_t *g = obj->group;
    if(!g) return;
    if(g->focused == obj) {
        if(g->objs.size() == 1) {
            g->focused = NULL;
            lv_event_send(obj, LV_EVENT_DEFOCUSED, group_indev(g));
        }
        else {
            bool frozen = g->frozen;
            g->frozen = false;
            focus_step(g, true);
            g->frozen = frozen;
            if(g->focused == obj) g->focused = NULL;
        }
    }
    g->objs.erase(std::find(g->objs.begin(), g->objs.end(), obj));
    obj->group = NULL;
}

void _lv_group_obj_deleted(lv_obj_t *obj)
{
    lv_group_t *g = obj->group;
    if(!g) return;
    if(g->focused == obj) g->focused = NULL; // no focus events on an object being deleted
    g->objs.erase(std::find(g->objs.begin(), g->objs.end(), obj));
    obj->group = NULL;
}

void lv_group_remove_all_objs(lv_group_t *g)
{
    assert_group(g);
    if(g->focused) {
        lv_obj_t *f = g->focused;
        g->focused = NULL;
        lv_event_send(f, LV_EVENT_DEFOCUSED, group_indev(g));
    }
    for(lv_obj_t *o : g->objs) o->group = NULL;
    g->objs.clear();
}

void lv_group_focus_obj(lv_obj_t *obj)
{
    LV_ASSERT_OBJ(obj);
    lv_group_t *g = obj->group;
    if(!g || g->frozen) return;
    lv_group_set_editing(g, false);
    focus_to(g, obj);
}

void lv_group_focus_next(lv_group_t *g)
{
    assert_group(g);
    focus_step(g, true);
}

void lv_group_focus_prev(lv_group_t *g)
{
    assert_group(g);
    focus_step(g, false);
}

void lv_group_focus_freeze(lv_group_t *g, bool en) { g->frozen = en; }

lv_res_t lv_group_send_data(lv_group_t *g, uint32_t c)
{
    assert_group(g);
    if(!g->focused) return LV_RES_OK;
    return lv_event_send(g->focused, LV_EVENT_KEY, &c);
}

void lv_group_set_focus_cb(lv_group_t *g, lv_group_focus_cb_t cb) { g->focus_cb = cb; }

void lv_group_set_editing(lv_group_t *g, bool edit)
{
    if(!g || g->editing == edit) return;
    g->editing = edit;
    if(g->focused) lv_obj_invalidate(g->focused);
}

bool lv_group_get_editing(const lv_group_t *g) { return g && g->editing; }
void lv_group_set_wrap(lv_group_t *g, bool en) { g->wrap = en; }

lv_obj_t *lv_group_get_focused(const lv_group_t *g) { return g ? g->focused : NULL; }

uint32_t lv_group_get_obj_count(lv_group_t *g) { return (uint32_t)g->objs.size(); }
