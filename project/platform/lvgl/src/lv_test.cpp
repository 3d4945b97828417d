// Test helpers: simulated time for the timer handler, the object tree as JSON, and
// object lookup by text.
#include <cstdio>
#include <string>

#include "lv_internal.h"
#include "lv_test.h"

void lv_test_run(uint32_t ms, uint32_t step_ms)
{
    if(step_ms == 0) step_ms = 1;
    lv_test_tick_advance(0); // switch to the hand-set tick
    while(ms > 0) {
        uint32_t s = ms < step_ms ? ms : step_ms;
        lv_test_tick_advance(s);
        lv_timer_handler();
        ms -= s;
    }
}

static void json_str(std::string &out, const char *s)
{
    out += '"';
    for(; s && *s; s++) {
        unsigned char c = (unsigned char)*s;
        if(c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        }
        else if(c == '\n') out += "\\n";
        else if(c < 0x20) {
            char b[8];
            snprintf(b, sizeof(b), "\\u%04x", c);
            out += b;
        }
        else out += (char)c;
    }
    out += '"';
}

static std::string color_hex(lv_color_t c)
{
    char b[8];
    snprintf(b, sizeof(b), "#%02X%02X%02X", c.ch.red, c.ch.green, c.ch.blue);
    return b;
}

// Text and image source of widgets that have them (filled in by the widgets).
const char *(*_lv_test_text_of)(const lv_obj_t *obj);
const char *(*_lv_test_src_of)(const lv_obj_t *obj);

static void dump_obj(std::string &out, const lv_obj_t *obj)
{
    char b[160];
    out += "{\"type\":";
    json_str(out, obj->class_p->name);
    const char *text = _lv_test_text_of ? _lv_test_text_of(obj) : NULL;
    if(text) {
        out += ",\"text\":";
        json_str(out, text);
    }
    const char *src = _lv_test_src_of ? _lv_test_src_of(obj) : NULL;
    if(src) {
        out += ",\"src\":";
        json_str(out, src);
    }
    snprintf(b, sizeof(b), ",\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"state\":%u", (int)obj->coords.x1,
             (int)obj->coords.y1, (int)lv_area_get_width(&obj->coords), (int)lv_area_get_height(&obj->coords),
             (unsigned)obj->state);
    out += b;
    static const struct {
        lv_obj_flag_t flag;
        const char *name;
    } flags[] = {{LV_OBJ_FLAG_HIDDEN, "hidden"},       {LV_OBJ_FLAG_CLICKABLE, "clickable"},
                 {LV_OBJ_FLAG_SCROLLABLE, "scrollable"}, {LV_OBJ_FLAG_FLOATING, "floating"},
                 {LV_OBJ_FLAG_IGNORE_LAYOUT, "ignore_layout"}};
    out += ",\"flags\":[";
    bool first = true;
    for(const auto &f : flags) {
        if(!(obj->flags & f.flag)) continue;
        if(!first) out += ',';
        json_str(out, f.name);
        first = false;
    }
    out += "]";
    const char *font = _lv_font_name(lv_obj_get_style_text_font(obj, 0));
    snprintf(b, sizeof(b),
             ",\"style\":{\"bg_color\":\"%s\",\"bg_opa\":%d,\"border_color\":\"%s\",\"border_width\":%d,"
             "\"border_side\":%d,\"radius\":%d,",
             color_hex(lv_obj_get_style_bg_color(obj, 0)).c_str(), lv_obj_get_style_bg_opa(obj, 0),
             color_hex(lv_obj_get_style_border_color(obj, 0)).c_str(), (int)lv_obj_get_style_border_width(obj, 0),
             lv_obj_get_style_border_side(obj, 0), (int)lv_obj_get_style_radius(obj, 0));
    out += b;
    snprintf(b, sizeof(b), "\"pad\":[%d,%d,%d,%d],\"pad_row\":%d,\"pad_column\":%d,\"opa\":%d,",
             (int)lv_obj_get_style_pad_top(obj, 0), (int)lv_obj_get_style_pad_right(obj, 0),
             (int)lv_obj_get_style_pad_bottom(obj, 0), (int)lv_obj_get_style_pad_left(obj, 0),
             (int)lv_obj_get_style_pad_row(obj, 0), (int)lv_obj_get_style_pad_column(obj, 0),
             lv_obj_get_style_opa(obj, 0));
    out += b;
    snprintf(b, sizeof(b), "\"text_color\":\"%s\",\"text_opa\":%d,\"text_font\":",
             color_hex(lv_obj_get_style_text_color(obj, 0)).c_str(), lv_obj_get_style_text_opa(obj, 0));
    out += b;
    if(font) json_str(out, font);
    else {
        snprintf(b, sizeof(b), "\"line_height_%d\"", (int)lv_obj_get_style_text_font(obj, 0)->line_height);
        out += b;
    }
    out += "},\"children\":[";
    for(size_t i = 0; i < obj->children.size(); i++) {
        if(i) out += ',';
        dump_obj(out, obj->children[i]);
    }
    out += "]}";
}

std::string lv_test_dump_tree(const lv_obj_t *root)
{
    std::string out;
    if(root) {
        LV_ASSERT_OBJ(root);
        dump_obj(out, root);
        return out;
    }
    lv_disp_t *d = lv_disp_get_default();
    out += "{\"screen\":";
    if(d && d->act_scr) dump_obj(out, d->act_scr);
    else out += "null";
    out += ",\"top_layer\":";
    if(d && d->top_layer) dump_obj(out, d->top_layer);
    else out += "null";
    out += "}";
    return out;
}

lv_obj_t *lv_test_find_by_text(lv_obj_t *root, const char *text)
{
    LV_ASSERT_OBJ(root);
    const char *t = _lv_test_text_of ? _lv_test_text_of(root) : NULL;
    if(t && text && std::string(t) == text) return root;
    for(lv_obj_t *child : root->children) {
        lv_obj_t *found = lv_test_find_by_text(child, text);
        if(found) return found;
    }
    return NULL;
}
