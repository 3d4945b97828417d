// Fitting a text into its room through the font slots, largest first, then dots.
#include "text_fit.h"

#include <cstring>

#include "fonts.h"
#include "lang.h"

// Where the graphics library may break a line (its break characters), and letters from
// U+3000 up (UTF-8 lead bytes 0xE3 to 0xED: CJK, kana, Hangul), which break anywhere.
static bool is_break_byte(char c) { return strchr(" ,.;:-_)]}", c) != nullptr; }
static bool breaks_anywhere(unsigned char lead) { return lead >= 0xE3 && lead <= 0xED; }

bool text_fit_words(const char *text, const lv_font_t *font, lv_coord_t letter_space, lv_coord_t w)
{
    size_t start = 0, n = strlen(text);
    while (start < n) {
        size_t end = start;
        bool cjk = false;
        while (end < n && !is_break_byte(text[end]))
            cjk |= breaks_anywhere((unsigned char)text[end++]);
        if (end < n && text[end] != ' ')
            end++; // the break character stays on the word's line
        if (!cjk &&
            lv_txt_get_width(text + start, (uint32_t)(end - start), font, letter_space, LV_TEXT_FLAG_NONE) > w)
            return false;
        start = end == start ? end + 1 : end;
    }
    return true;
}

lv_coord_t text_fit_ink_height(const char *text, const lv_font_t *font)
{
    lv_coord_t top = LV_COORD_MAX, bottom = LV_COORD_MIN;
    for (size_t b = 0, n = strlen(text); b < n;) {
        unsigned char c = (unsigned char)text[b];
        size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t letter = len == 1 ? c : c & (0x7F >> len);
        for (size_t i = 1; i < len && b + i < n; i++)
            letter = letter << 6 | ((unsigned char)text[b + i] & 0x3F);
        b += len;
        lv_font_glyph_dsc_t g;
        if (!lv_font_get_glyph_dsc(font, &g, letter, 0) || g.box_w == 0 || g.box_h == 0)
            continue;
        lv_coord_t y1 = (lv_coord_t)(font->line_height - font->base_line - g.box_h - g.ofs_y);
        top = LV_MIN(top, y1);
        bottom = LV_MAX(bottom, (lv_coord_t)(y1 + g.box_h));
    }
    return bottom > top ? (lv_coord_t)(bottom - top) : 0;
}

static bool text_fits(const char *text, const lv_font_t *font, lv_coord_t letter_space, lv_coord_t w, bool one_line,
                      lv_coord_t ink_h)
{
    if (ink_h > 0 && text_fit_ink_height(text, font) > ink_h)
        return false;
    if (one_line)
        return lv_txt_get_width(text, (uint32_t)strlen(text), font, letter_space, LV_TEXT_FLAG_NONE) <= w;
    return text_fit_words(text, font, letter_space, w);
}

const lv_font_t *text_fit_font(const char *text, const lv_font_t *from, lv_coord_t letter_space, lv_coord_t w,
                               bool one_line, lv_coord_t ink_h, bool *fits)
{
    const font_slots_t &s = fonts_slots();
    const lv_font_t *slots[] = {s.font_title, s.font_large, s.font_medium, s.font_small};
    int first = 0;
    while (first < 4 && slots[first] != from)
        first++;
    if (first == 4) {
        *fits = text_fits(text, from, letter_space, w, one_line, ink_h);
        return from;
    }
    for (int i = first; i < 4; i++)
        if (text_fits(text, slots[i], letter_space, w, one_line, ink_h)) {
            *fits = true;
            return slots[i];
        }
    *fits = false;
    return s.font_small;
}

bool text_fit_one_line_language() { return !lang_is_latin(lang_get()); }

void text_fit_label(lv_obj_t *label, lv_coord_t w, bool one_line, lv_coord_t ink_h)
{
    bool fits = false;
    lv_coord_t space = lv_obj_get_style_text_letter_space(label, LV_PART_MAIN);
    const lv_font_t *font = text_fit_font(lv_label_get_text(label), lv_obj_get_style_text_font(label, LV_PART_MAIN),
                                          space, w, one_line, ink_h, &fits);
    lv_obj_set_style_text_font(label, font, 0);
    lv_obj_set_width(label, w);
    if (fits && !one_line) {
        lv_label_set_long_mode(label, LV_LABEL_LONG_WRAP);
        lv_obj_set_height(label, LV_SIZE_CONTENT);
    } else {
        lv_obj_set_height(label, lv_font_get_line_height(font));
        lv_label_set_long_mode(label, fits ? LV_LABEL_LONG_CLIP : LV_LABEL_LONG_DOT);
    }
}
