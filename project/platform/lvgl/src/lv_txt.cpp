// Text measurement: UTF-8 letters, line breaking at the break characters (words longer
// than the line break between letters), line widths with letter spacing, text sizes,
// and which letter lies at a point.
#include <cstring>

#include "lv_internal.h"

static bool is_break_char(uint32_t c)
{
    return c == ' ' || c == ',' || c == '.' || c == ';' || c == ':' || c == '-' || c == '_' || c == ')' ||
           c == ']' || c == '}';
}

uint32_t _lv_txt_utf8_next(const char *txt, uint32_t *i)
{
    const uint8_t *s = (const uint8_t *)txt;
    uint32_t c = s[*i];
    if(c == 0) return 0;
    if(c < 0x80) {
        (*i)++;
        return c;
    }
    int len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    uint32_t cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : len == 4 ? (c & 0x07) : '?';
    for(int k = 1; k < len; k++) {
        uint8_t cc = s[*i + k];
        if((cc & 0xC0) != 0x80) { // broken sequence: one replacement letter per byte
            (*i)++;
            return '?';
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    *i += len;
    return cp;
}

uint32_t _lv_txt_letter_count(const char *txt)
{
    uint32_t i = 0, n = 0;
    while(txt[i]) {
        _lv_txt_utf8_next(txt, &i);
        n++;
    }
    return n;
}

uint32_t _lv_txt_byte_of_letter(const char *txt, uint32_t letter_id)
{
    uint32_t i = 0;
    for(uint32_t n = 0; n < letter_id && txt[i]; n++) _lv_txt_utf8_next(txt, &i);
    return i;
}

static lv_coord_t letter_w(const lv_font_t *font, uint32_t c, uint32_t next)
{
    if(c == '\n' || c == '\r') return 0;
    return lv_font_get_glyph_width(font, c, next);
}

uint32_t _lv_txt_get_next_line(const char *txt, const lv_font_t *font, lv_coord_t letter_space,
                               lv_coord_t max_width, lv_text_flag_t flag)
{
    if(txt == NULL || txt[0] == '\0') return 0;
    if(flag & LV_TEXT_FLAG_EXPAND) max_width = LV_COORD_MAX;
    uint32_t i = 0;
    uint32_t last_break = 0; // byte just after the last break character
    lv_coord_t width = 0;
    while(txt[i]) {
        uint32_t start = i;
        uint32_t c = _lv_txt_utf8_next(txt, &i);
        if(c == '\n') return i;
        if(c == '\r') {
            if(txt[i] == '\n') i++;
            return i;
        }
        uint32_t j = i;
        uint32_t next = _lv_txt_utf8_next(txt, &j);
        lv_coord_t w = letter_w(font, c, next);
        if(start > 0 && width + w > max_width) {
            if(c == ' ') return i; // a space may hang over the end
            if(last_break > 0) return last_break;
            return start;
        }
        width += w + letter_space;
        if(is_break_char(c)) last_break = i;
    }
    return i;
}

lv_coord_t lv_txt_get_width(const char *txt, uint32_t length, const lv_font_t *font, lv_coord_t letter_space,
                            lv_text_flag_t flag)
{
    (void)flag;
    if(txt == NULL || font == NULL) return 0;
    lv_coord_t width = 0;
    uint32_t i = 0;
    while(i < length && txt[i]) {
        uint32_t c = _lv_txt_utf8_next(txt, &i);
        uint32_t j = i;
        uint32_t next = i < length ? _lv_txt_utf8_next(txt, &j) : 0;
        lv_coord_t w = letter_w(font, c, next);
        if(w > 0) width += w + letter_space;
    }
    if(width > 0) width -= letter_space;
    return width;
}

// Byte length of a line without its line break.
uint32_t _lv_txt_line_visible_len(const char *line, uint32_t len)
{
    while(len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) len--;
    return len;
}

void lv_txt_get_size(lv_point_t *size_res, const char *text, const lv_font_t *font, lv_coord_t letter_space,
                     lv_coord_t line_space, lv_coord_t max_width, lv_text_flag_t flag)
{
    size_res->x = 0;
    size_res->y = 0;
    if(text == NULL || font == NULL) return;
    if(flag & LV_TEXT_FLAG_EXPAND) max_width = LV_COORD_MAX;
    lv_coord_t line_h = lv_font_get_line_height(font);
    uint32_t start = 0;
    while(text[start]) {
        uint32_t len = _lv_txt_get_next_line(&text[start], font, letter_space, max_width, flag);
        if(len == 0) break;
        size_res->y += line_h + line_space;
        lv_coord_t w = lv_txt_get_width(&text[start], _lv_txt_line_visible_len(&text[start], len), font, letter_space,
                                        flag);
        size_res->x = LV_MAX(size_res->x, w);
        start += len;
    }
    if(start > 0 && (text[start - 1] == '\n' || text[start - 1] == '\r')) size_res->y += line_h + line_space;
    if(size_res->y == 0) size_res->y = line_h;
    else size_res->y -= line_space;
}
