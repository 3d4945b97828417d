// The flex layout: children in tracks (rows or columns, wrapping when asked), grow
// items sharing the free main size, main/cross/track placement and gaps; hidden,
// floating and layout-ignoring children take no part.
#include "lv_internal.h"

struct flex_t {
    bool row;
    bool wrap;
    bool rev;
    lv_flex_align_t main_place;
    lv_flex_align_t cross_place;
    lv_flex_align_t track_place;
};

struct grow_dsc_t {
    lv_obj_t *item;
    lv_coord_t min_size;
    lv_coord_t max_size;
    lv_coord_t final_size;
    uint8_t grow_value;
    bool clamped;
};

struct track_t {
    lv_coord_t track_main_size;
    lv_coord_t track_fix_main_size;
    lv_coord_t track_cross_size;
    uint32_t item_cnt;
    uint32_t grow_item_cnt;
    std::vector<grow_dsc_t> grow;
};

static const lv_obj_flag_t FLEX_SKIP = LV_OBJ_FLAG_IGNORE_LAYOUT | LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING;

static lv_coord_t main_size(const flex_t &f, const lv_obj_t *o)
{
    return f.row ? lv_obj_get_width(o) : lv_obj_get_height(o);
}

static lv_coord_t cross_size(const flex_t &f, const lv_obj_t *o)
{
    return f.row ? lv_obj_get_height(o) : lv_obj_get_width(o);
}

static int32_t step(const flex_t &f, int32_t id) { return f.rev ? id - 1 : id + 1; }

static lv_obj_t *child_at(lv_obj_t *cont, int32_t id)
{
    return id >= 0 && id < (int32_t)cont->children.size() ? cont->children[id] : NULL;
}

// Collects one track from item_start; returns the first item of the next track.
static int32_t find_track_end(lv_obj_t *cont, flex_t &f, int32_t item_start, lv_coord_t max_main, lv_coord_t gap,
                              track_t &t)
{
    if(f.wrap && ((f.row && lv_obj_get_style_width(cont, 0) == LV_SIZE_CONTENT) ||
                  (!f.row && lv_obj_get_style_height(cont, 0) == LV_SIZE_CONTENT)))
        f.wrap = false; // a content-sized container cannot wrap
    t.track_main_size = 0;
    t.track_fix_main_size = 0;
    t.grow_item_cnt = 0;
    t.track_cross_size = 0;
    t.item_cnt = 0;
    t.grow.clear();

    int32_t id = item_start;
    lv_obj_t *item = child_at(cont, id);
    while(item) {
        if(id != item_start && (item->flags & LV_OBJ_FLAG_FLEX_IN_NEW_TRACK)) break;
        if(!(item->flags & FLEX_SKIP)) {
            uint8_t grow = lv_obj_get_style_flex_grow(item, 0);
            if(grow) {
                t.grow_item_cnt++;
                t.track_fix_main_size += gap;
                grow_dsc_t g;
                g.item = item;
                g.min_size = f.row ? lv_obj_get_style_min_width(item, 0) : lv_obj_get_style_min_height(item, 0);
                g.max_size = f.row ? lv_obj_get_style_max_width(item, 0) : lv_obj_get_style_max_height(item, 0);
                g.grow_value = grow;
                g.clamped = false;
                g.final_size = 0;
                t.grow.push_back(g);
            }
            else {
                lv_coord_t s = main_size(f, item);
                if(f.wrap && t.track_fix_main_size + s > max_main) break;
                t.track_fix_main_size += s + gap;
            }
            t.track_cross_size = LV_MAX(cross_size(f, item), t.track_cross_size);
            t.item_cnt++;
        }
        id = step(f, id);
        item = child_at(cont, id);
    }
    if(t.track_fix_main_size > 0) t.track_fix_main_size -= gap;
    t.track_main_size = t.grow_item_cnt ? max_main : t.track_fix_main_size;

    // A track holds at least one item even when it does not fit.
    if(item && id == item_start) {
        t.track_cross_size = cross_size(f, item);
        t.track_main_size = main_size(f, item);
        t.item_cnt = 1;
        id = step(f, id);
    }
    return id;
}

static void place_content(lv_flex_align_t place, lv_coord_t max_size, lv_coord_t content_size, int32_t item_cnt,
                          lv_coord_t *start_pos, lv_coord_t *gap)
{
    if(item_cnt <= 1 && (place == LV_FLEX_ALIGN_SPACE_BETWEEN || place == LV_FLEX_ALIGN_SPACE_AROUND ||
                         place == LV_FLEX_ALIGN_SPACE_EVENLY))
        place = LV_FLEX_ALIGN_CENTER;
    switch(place) {
    case LV_FLEX_ALIGN_CENTER:
        *gap = 0;
        *start_pos += (max_size - content_size) / 2;
        break;
    case LV_FLEX_ALIGN_END:
        *gap = 0;
        *start_pos += max_size - content_size;
        break;
    case LV_FLEX_ALIGN_SPACE_BETWEEN: *gap = (max_size - content_size) / (item_cnt - 1); break;
    case LV_FLEX_ALIGN_SPACE_AROUND:
        *gap += (max_size - content_size) / item_cnt;
        *start_pos += *gap / 2;
        break;
    case LV_FLEX_ALIGN_SPACE_EVENLY:
        *gap = (max_size - content_size) / (item_cnt + 1);
        *start_pos += *gap;
        break;
    default: *gap = 0;
    }
}

static void children_repos(lv_obj_t *cont, const flex_t &f, int32_t first, int32_t last, lv_coord_t abs_x,
                           lv_coord_t abs_y, lv_coord_t max_main, lv_coord_t item_gap, track_t &t)
{
    // Share the free size among grow items, again when one is clamped by its min/max.
    bool again = true;
    while(again) {
        again = false;
        lv_coord_t grow_sum = 0;
        lv_coord_t grow_max = t.track_main_size - t.track_fix_main_size;
        for(grow_dsc_t &g : t.grow) {
            if(!g.clamped) grow_sum += g.grow_value;
            else grow_max -= g.final_size;
        }
        for(grow_dsc_t &g : t.grow) {
            if(g.clamped) continue;
            lv_coord_t unit = grow_max / grow_sum;
            lv_coord_t size = unit * g.grow_value;
            lv_coord_t clamped = LV_CLAMP(g.min_size, size, g.max_size);
            if(clamped != size) {
                g.clamped = true;
                again = true;
            }
            g.final_size = clamped;
            grow_sum -= g.grow_value;
            grow_max -= g.final_size;
        }
    }

    lv_coord_t main_pos = 0;
    lv_coord_t place_gap = 0;
    place_content(f.main_place, max_main, t.track_main_size, (int32_t)t.item_cnt, &main_pos, &place_gap);

    for(int32_t id = first; id != last; id = step(f, id)) {
        lv_obj_t *item = child_at(cont, id);
        if(!item) break;
        if(item->flags & FLEX_SKIP) continue;
        if(lv_obj_get_style_flex_grow(item, 0)) {
            lv_coord_t s = 0;
            for(const grow_dsc_t &g : t.grow)
                if(g.item == item) s = g.final_size;
            item->w_layout = f.row;
            item->h_layout = !f.row;
            if(s != main_size(f, item)) {
                lv_obj_invalidate(item);
                lv_area_t old = item->coords;
                if(f.row) lv_area_set_width(&item->coords, s);
                else lv_area_set_height(&item->coords, s);
                lv_event_send(item, LV_EVENT_SIZE_CHANGED, &old);
                lv_event_send(cont, LV_EVENT_CHILD_CHANGED, item);
                lv_obj_invalidate(item);
            }
        }
        else {
            item->w_layout = 0;
            item->h_layout = 0;
        }

        lv_coord_t cross_pos = 0;
        if(f.cross_place == LV_FLEX_ALIGN_CENTER)
            cross_pos = (((t.track_cross_size + 1) & (~1)) - cross_size(f, item)) / 2; // even size avoids jitter
        else if(f.cross_place == LV_FLEX_ALIGN_END)
            cross_pos = t.track_cross_size - cross_size(f, item);

        lv_coord_t w = lv_obj_get_width(item), h = lv_obj_get_height(item);
        lv_coord_t tr_x = lv_obj_get_style_translate_x(item, 0), tr_y = lv_obj_get_style_translate_y(item, 0);
        if(LV_COORD_IS_PCT(tr_x)) tr_x = (w * LV_COORD_GET_PCT(tr_x)) / 100;
        if(LV_COORD_IS_PCT(tr_y)) tr_y = (h * LV_COORD_GET_PCT(tr_y)) / 100;
        lv_coord_t dx = abs_x - item->coords.x1 + tr_x + (f.row ? main_pos : cross_pos);
        lv_coord_t dy = abs_y - item->coords.y1 + tr_y + (f.row ? cross_pos : main_pos);
        if(dx || dy) {
            lv_obj_invalidate(item);
            lv_area_move(&item->coords, dx, dy);
            lv_obj_invalidate(item);
            lv_obj_move_children_by(item, dx, dy, false);
        }
        main_pos += main_size(f, item) + item_gap + place_gap;
    }
}

void _lv_flex_update(lv_obj_t *cont)
{
    flex_t f;
    lv_flex_flow_t flow = lv_obj_get_style_flex_flow(cont, 0);
    f.row = !(flow & _LV_FLEX_COLUMN);
    f.wrap = flow & _LV_FLEX_WRAP;
    f.rev = flow & _LV_FLEX_REVERSE;
    f.main_place = lv_obj_get_style_flex_main_place(cont, 0);
    f.cross_place = lv_obj_get_style_flex_cross_place(cont, 0);
    f.track_place = lv_obj_get_style_flex_track_place(cont, 0);

    lv_coord_t pad_row = lv_obj_get_style_pad_row(cont, 0), pad_col = lv_obj_get_style_pad_column(cont, 0);
    lv_coord_t track_gap = f.row ? pad_row : pad_col;
    lv_coord_t item_gap = f.row ? pad_col : pad_row;
    lv_coord_t max_main = f.row ? lv_obj_get_content_width(cont) : lv_obj_get_content_height(cont);
    lv_coord_t b = lv_obj_get_style_border_width(cont, 0);
    lv_coord_t abs_y = cont->coords.y1 + lv_obj_get_style_pad_top(cont, 0) + b - lv_obj_get_scroll_y(cont);
    lv_coord_t abs_x = cont->coords.x1 + lv_obj_get_style_pad_left(cont, 0) + b - lv_obj_get_scroll_x(cont);
    lv_coord_t *cross_pos = f.row ? &abs_y : &abs_x;

    lv_coord_t w_set = lv_obj_get_style_width(cont, 0), h_set = lv_obj_get_style_height(cont, 0);
    lv_flex_align_t track_place = f.track_place;
    // A content-sized cross size squeezes the tracks together: any placement acts as START.
    if((f.row && h_set == LV_SIZE_CONTENT && !cont->h_layout) || (!f.row && w_set == LV_SIZE_CONTENT && !cont->w_layout))
        track_place = LV_FLEX_ALIGN_START;

    int32_t cnt = (int32_t)cont->children.size();
    int32_t start = f.rev ? cnt - 1 : 0;
    lv_coord_t gap = 0;
    track_t t;
    if(track_place != LV_FLEX_ALIGN_START) {
        lv_coord_t total_cross = 0;
        int32_t track_cnt = 0;
        for(int32_t id = start; id >= 0 && id < cnt;) {
            id = find_track_end(cont, f, id, max_main, item_gap, t);
            total_cross += t.track_cross_size + track_gap;
            track_cnt++;
        }
        if(track_cnt) total_cross -= track_gap;
        lv_coord_t max_cross = f.row ? lv_obj_get_content_height(cont) : lv_obj_get_content_width(cont);
        place_content(track_place, max_cross, total_cross, track_cnt, cross_pos, &gap);
    }

    for(int32_t id = start; id >= 0 && id < cnt;) {
        int32_t next = find_track_end(cont, f, id, max_main, item_gap, t);
        children_repos(cont, f, id, next, abs_x, abs_y, max_main, item_gap, t);
        *cross_pos += t.track_cross_size + gap + track_gap;
        id = next;
    }

    if(w_set == LV_SIZE_CONTENT || h_set == LV_SIZE_CONTENT) lv_obj_refr_size(cont);
    lv_event_send(cont, LV_EVENT_LAYOUT_CHANGED, NULL);
}

void lv_flex_init(void) {}

void lv_obj_set_flex_flow(lv_obj_t *obj, lv_flex_flow_t flow)
{
    lv_obj_set_style_flex_flow(obj, flow, 0);
    lv_obj_set_style_layout(obj, LV_LAYOUT_FLEX, 0);
}

void lv_obj_set_flex_align(lv_obj_t *obj, lv_flex_align_t main_place, lv_flex_align_t cross_place,
                           lv_flex_align_t track_place)
{
    lv_obj_set_style_flex_main_place(obj, main_place, 0);
    lv_obj_set_style_flex_cross_place(obj, cross_place, 0);
    lv_obj_set_style_flex_track_place(obj, track_place, 0);
}

void lv_obj_set_flex_grow(lv_obj_t *obj, uint8_t grow)
{
    lv_obj_set_style_flex_grow(obj, grow, 0);
    if(obj->parent) lv_obj_mark_layout_as_dirty(obj->parent);
}
