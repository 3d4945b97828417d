// The label: its text, content size from the font, the long modes (WRAP, DOT writes
// "..." into the text when it overflows a fixed height, CLIP, SCROLL shown clipped on
// one line) and drawing of the text in its content box.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "lv_internal.h"

struct label_t {
    std::string text;
    lv_label_long_mode_t long_mode;
    std::string dot_saved; // the text the dots replaced
    size_t dot_pos;        // byte where the dots start, npos when none
    lv_point_t size_cache;
};

static void label_constructor(const lv_obj_class_t *, lv_obj_t *obj);
static void label_destructor(const lv_obj_class_t *, lv_obj_t *obj);
static void label_event(const lv_obj_class_t *, lv_event_t *e);

const lv_obj_class_t lv_label_class = {&lv_obj_class, "label", label_constructor, label_destructor,
                                       label_event,   LV_SIZE_CONTENT, LV_SIZE_CONTENT, 0};

static label_t *ext(const lv_obj_t *obj)
{
    LV_ASSERT_OBJ(obj);
    LV_ASSERT_MSG(lv_obj_has_class(obj, &lv_label_class), "not a label");
    return (label_t *)obj->ext;
}

static const char *label_text_of(const lv_obj_t *obj)
{
    return lv_obj_has_class(obj, &lv_label_class) ? ((label_t *)obj->ext)->text.c_str() : NULL;
}

extern const char *(*_lv_test_text_of)(const lv_obj_t *obj);

static void label_constructor(const lv_obj_class_t *, lv_obj_t *obj)
{
    label_t *l = new label_t();
    l->text = "Text";
    l->long_mode = LV_LABEL_LONG_WRAP;
    l->dot_pos = std::string::npos;
    obj->ext = l;
    obj->flags &= ~(LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_SCROLLABLE);
    _lv_test_text_of = label_text_of;
}

static void label_destructor(const lv_obj_class_t *, lv_obj_t *obj)
{
    delete (label_t *)obj->ext;
    obj->ext = NULL;
}

static void revert_dots(label_t *l)
{
    if(l->dot_pos == std::string::npos) return;
    l->text.resize(l->dot_pos);
    l->text += l->dot_saved;
    l->dot_pos = std::string::npos;
    l->dot_saved.clear();
}

static lv_text_flag_t text_flag(const lv_obj_t *obj, const label_t *l)
{
    lv_text_flag_t flag = LV_TEXT_FLAG_NONE;
    if(l->long_mode == LV_LABEL_LONG_SCROLL || l->long_mode == LV_LABEL_LONG_SCROLL_CIRCULAR)
        flag |= LV_TEXT_FLAG_EXPAND;
    if(lv_obj_get_style_width(obj, 0) == LV_SIZE_CONTENT && !obj->w_layout) flag |= LV_TEXT_FLAG_FIT;
    return flag;
}

// Width the text wraps at: unlimited for content width.
static lv_coord_t wrap_width(const lv_obj_t *obj)
{
    if(lv_obj_get_style_width(obj, 0) == LV_SIZE_CONTENT && !obj->w_layout) return LV_COORD_MAX;
    return lv_obj_get_content_width(obj);
}

static void refr_text(lv_obj_t *obj)
{
    label_t *l = (label_t *)obj->ext;
    revert_dots(l);
    const lv_font_t *font = lv_obj_get_style_text_font(obj, 0);
    lv_coord_t ls = lv_obj_get_style_text_letter_space(obj, 0);
    lv_coord_t lsp = lv_obj_get_style_text_line_space(obj, 0);
    lv_area_t txt;
    lv_obj_get_content_coords(obj, &txt);
    lv_point_t size;
    lv_txt_get_size(&size, l->text.c_str(), font, ls, lsp, wrap_width(obj), text_flag(obj, l));
    l->size_cache = size;
    lv_obj_refresh_self_size(obj);

    // Dots only for a fixed height: a content height grows to the whole text.
    bool fixed_h = obj->h_layout || lv_obj_get_style_height(obj, 0) != LV_SIZE_CONTENT;
    if(l->long_mode == LV_LABEL_LONG_DOT && fixed_h) {
        lv_coord_t line_h = lv_font_get_line_height(font);
        if(size.y <= lv_area_get_height(&txt) || size.y <= line_h || _lv_txt_letter_count(l->text.c_str()) < LV_LABEL_DOT_NUM) {
            // fits, is one line, or is too short to turn into dots
        }
        else {
            lv_point_t p;
            p.x = lv_area_get_width(&txt) - (lv_font_get_glyph_width(font, '.', '.') + ls) * LV_LABEL_DOT_NUM;
            p.y = lv_area_get_height(&txt);
            p.y -= p.y % (line_h + lsp); // round down to the last whole line
            p.y -= lsp;
            uint32_t letter = lv_label_get_letter_on(obj, &p);
            size_t byte = _lv_txt_byte_of_letter(l->text.c_str(), letter);
            while(byte > 0 && byte + LV_LABEL_DOT_NUM > l->text.size()) {
                do byte--;
                while(byte > 0 && ((uint8_t)l->text[byte] & 0xC0) == 0x80);
            }
            l->dot_saved = l->text.substr(byte);
            l->dot_pos = byte;
            l->text.resize(byte);
            l->text.append(LV_LABEL_DOT_NUM, '.');
        }
    }
    lv_obj_invalidate(obj);
}

lv_obj_t *lv_label_create(lv_obj_t *parent) { return _lv_obj_create_of(&lv_label_class, parent); }

void lv_label_set_text(lv_obj_t *obj, const char *text)
{
    label_t *l = ext(obj);
    lv_obj_invalidate(obj);
    if(text == NULL) text = l->text.c_str(); // refresh with the current text
    std::string t = text; // text may point into the label's own buffer
    l->dot_pos = std::string::npos;
    l->dot_saved.clear();
    l->text = t;
    refr_text(obj);
}

void lv_label_set_text_fmt(lv_obj_t *obj, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(NULL, 0, fmt, ap);
    va_end(ap);
    std::string s(n > 0 ? (size_t)n : 0, '\0');
    va_start(ap, fmt);
    vsnprintf(&s[0], s.size() + 1, fmt, ap);
    va_end(ap);
    lv_label_set_text(obj, s.c_str());
}

void lv_label_set_text_static(lv_obj_t *obj, const char *text) { lv_label_set_text(obj, text); }

char *lv_label_get_text(const lv_obj_t *obj) { return &ext(obj)->text[0]; }

void lv_label_set_long_mode(lv_obj_t *obj, lv_label_long_mode_t long_mode)
{
    label_t *l = ext(obj);
    revert_dots(l);
    l->long_mode = long_mode;
    refr_text(obj);
}

lv_label_long_mode_t lv_label_get_long_mode(const lv_obj_t *obj) { return ext(obj)->long_mode; }

void lv_label_set_recolor(lv_obj_t *obj, bool en)
{
    (void)en;
    ext(obj);
}

void lv_label_ins_text(lv_obj_t *obj, uint32_t pos, const char *txt)
{
    label_t *l = ext(obj);
    revert_dots(l);
    size_t byte = pos == 0xFFFFFFFF ? l->text.size() : _lv_txt_byte_of_letter(l->text.c_str(), pos);
    l->text.insert(byte, txt);
    refr_text(obj);
}

// Start x of a line of width line_w in a box of width max_w for the alignment.
lv_coord_t _lv_txt_align_x(lv_text_align_t align, lv_coord_t max_w, lv_coord_t line_w)
{
    if(align == LV_TEXT_ALIGN_CENTER) return (max_w - line_w) / 2;
    if(align == LV_TEXT_ALIGN_RIGHT) return max_w - line_w;
    return 0;
}

uint32_t lv_label_get_letter_on(const lv_obj_t *obj, lv_point_t *pos)
{
    label_t *l = ext(obj);
    const char *txt = l->text.c_str();
    const lv_font_t *font = lv_obj_get_style_text_font(obj, 0);
    lv_coord_t ls = lv_obj_get_style_text_letter_space(obj, 0);
    lv_coord_t lsp = lv_obj_get_style_text_line_space(obj, 0);
    lv_coord_t line_h = lv_font_get_line_height(font);
    lv_coord_t max_w = lv_obj_get_content_width(obj);
    lv_text_flag_t flag = text_flag(obj, l);
    uint32_t start = 0;
    lv_coord_t y = 0;
    uint32_t len = _lv_txt_get_next_line(txt, font, ls, wrap_width(obj), flag);
    // Find the line at pos->y.
    while(txt[start + len] != '\0' && pos->y > y + line_h) {
        start += len;
        y += line_h + lsp;
        len = _lv_txt_get_next_line(&txt[start], font, ls, wrap_width(obj), flag);
    }
    uint32_t vis = _lv_txt_line_visible_len(&txt[start], len);
    lv_coord_t x = _lv_txt_align_x(lv_obj_get_style_text_align(obj, 0), max_w,
                                   lv_txt_get_width(&txt[start], vis, font, ls, flag));
    uint32_t i = start;
    uint32_t letter = _lv_txt_letter_count(std::string(txt, start).c_str());
    while(i < start + vis) {
        uint32_t j = i;
        uint32_t c = _lv_txt_utf8_next(txt, &j);
        uint32_t k = j;
        uint32_t next = _lv_txt_utf8_next(txt, &k);
        x += lv_font_get_glyph_width(font, c, next);
        if(pos->x < x) break;
        x += ls;
        i = j;
        letter++;
    }
    return letter;
}

static void label_event(const lv_obj_class_t *, lv_event_t *e)
{
    lv_obj_t *obj = e->current_target;
    label_t *l = (label_t *)obj->ext;
    switch(e->code) {
    case LV_EVENT_STYLE_CHANGED:
    case LV_EVENT_SIZE_CHANGED: refr_text(obj); break;
    case LV_EVENT_GET_SELF_SIZE: {
        lv_point_t *p = (lv_point_t *)e->param;
        const lv_font_t *font = lv_obj_get_style_text_font(obj, 0);
        lv_point_t size;
        lv_txt_get_size(&size, l->text.c_str(), font, lv_obj_get_style_text_letter_space(obj, 0),
                        lv_obj_get_style_text_line_space(obj, 0), wrap_width(obj), text_flag(obj, l));
        p->x = LV_MAX(p->x, size.x);
        p->y = LV_MAX(p->y, size.y);
        break;
    }
    case LV_EVENT_DRAW_MAIN: {
        lv_draw_ctx_t *ctx = (lv_draw_ctx_t *)e->param;
        lv_area_t txt;
        lv_obj_get_content_coords(obj, &txt);
        lv_draw_label_dsc_t dsc;
        lv_obj_init_draw_label_dsc(obj, LV_PART_MAIN, &dsc);
        dsc.flag = text_flag(obj, l);
        if(dsc.flag & LV_TEXT_FLAG_FIT) dsc.flag = (lv_text_flag_t)(dsc.flag & ~LV_TEXT_FLAG_FIT);
        if(lv_obj_get_style_width(obj, 0) == LV_SIZE_CONTENT && !obj->w_layout) dsc.flag |= LV_TEXT_FLAG_EXPAND;
        lv_area_t clip;
        if(!_lv_area_intersect(&clip, &txt, ctx->clip_area)) break;
        const lv_area_t *ori = ctx->clip_area;
        ctx->clip_area = &clip;
        lv_draw_label(ctx, &dsc, &txt, l->text.c_str(), NULL);
        ctx->clip_area = ori;
        break;
    }
    default: break;
    }
}
