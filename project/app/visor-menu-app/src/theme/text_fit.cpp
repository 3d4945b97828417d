// Fitting a text into its room through the font slots, largest first, then dots.
#include "text_fit.h"

#include <cstring>

#include "fonts.h"
#include "lang.h"

// Where the graphics library may break a line (its break characters), and letters from
// U+3000 up (UTF-8 lead bytes 0xE3 to 0xED: CJK, kana, Hangul), which break anywhere.
static bool is_break_byte(char c) { return strchr(" ,.;:-_)]}", c) != nullptr; }
// UTF-8 continuation bytes run from 0x80 to 0xBF and so never match, which lets the caller test
// every byte of a text without decoding it.
static bool breaks_anywhere(unsigned char lead) { return lead >= 0xE3 && lead <= 0xED; }

// Walks the text run by run and stops at the first one that is too wide. "Video mode-list" is
// measured as "Video", "mode-" and "list". An empty text fits.
bool text_fit_words(const char *text, const lv_font_t *font, lv_coord_t letter_space, lv_coord_t w)
{
    size_t start = 0, n = strlen(text);
    while (start < n) {
        size_t end = start;
        bool cjk = false;
        // One letter that breaks anywhere exempts its whole run from the width test.
        while (end < n && !is_break_byte(text[end]))
            cjk |= breaks_anywhere((unsigned char)text[end++]);
        if (end < n && text[end] != ' ')
            end++; // the break character stays on the word's line
        if (!cjk &&
            lv_txt_get_width(text + start, (uint32_t)(end - start), font, letter_space, LV_TEXT_FLAG_NONE) > w)
            return false;
        // On a space the run is empty and end equals start; the extra step passes the space, and
        // without it the loop would not end.
        start = end == start ? end + 1 : end;
    }
    return true;
}

lv_coord_t text_fit_ink_height(const char *text, const lv_font_t *font)
{
    // The starting values are crossed, so a text without visible glyphs ends with bottom below top
    // and returns 0.
    lv_coord_t top = LV_COORD_MAX, bottom = LV_COORD_MIN;
    for (size_t b = 0, n = strlen(text); b < n;) {
        unsigned char c = (unsigned char)text[b];
        // The lead byte gives the length, and the mask removes its length bits. For the bytes C3
        // A9, len is 2, C3 & 1F is 3, and 3 << 6 | 29 makes E9.
        size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t letter = len == 1 ? c : c & (0x7F >> len);
        // The bound on b + i keeps a sequence cut off at the end from reading past the string.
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
    // An ink_h of 0 or less turns the height test off.
    if (ink_h > 0 && text_fit_ink_height(text, font) > ink_h)
        return false;
    if (one_line)
        return lv_txt_get_width(text, (uint32_t)strlen(text), font, letter_space, LV_TEXT_FLAG_NONE) <= w;
    return text_fit_words(text, font, letter_space, w);
}

// Fills slots with the slots a text steps down through, largest first; the index of font
// among them, FIT_SLOTS when it is none of them.
static const int FIT_SLOTS = 5;
// The slots are read anew on each call because a font selection can change them. font_huge is not
// among them, so a text in a face found only there is not stepped down. Where two slots share a
// face, the first index is returned.
static int slot_index(const lv_font_t *slots[FIT_SLOTS], const lv_font_t *font)
{
    const font_slots_t &s = fonts_slots();
    const lv_font_t *all[FIT_SLOTS] = {s.font_title, s.font_large, s.font_medium, s.font_small, s.font_caption};
    for (int i = 0; i < FIT_SLOTS; i++)
        slots[i] = all[i];
    int i = 0;
    while (i < FIT_SLOTS && slots[i] != font)
        i++;
    return i;
}

const lv_font_t *text_fit_font(const char *text, const lv_font_t *from, lv_coord_t letter_space, lv_coord_t w,
                               bool one_line, lv_coord_t ink_h, bool *fits)
{
    const lv_font_t *slots[FIT_SLOTS];
    int first = slot_index(slots, from);
    if (first == FIT_SLOTS) {
        *fits = text_fits(text, from, letter_space, w, one_line, ink_h);
        return from;
    }
    // Starts at the text's own slot, so a text with room to spare is never enlarged.
    for (int i = first; i < FIT_SLOTS; i++)
        if (text_fits(text, slots[i], letter_space, w, one_line, ink_h)) {
            *fits = true;
            return slots[i];
        }
    *fits = false;
    return slots[FIT_SLOTS - 1];
}

bool text_fit_one_line_language() { return !lang_is_latin(lang_get()); }

static void text_fit_apply(lv_obj_t *label, const lv_font_t *font, lv_coord_t w, bool fits, bool one_line)
{
    lv_obj_set_style_text_font(label, font, 0);
    lv_obj_set_width(label, w);
    // Only a fitting text that may wrap gets a height that follows its lines.
    if (fits && !one_line) {
        lv_label_set_long_mode(label, LV_LABEL_LONG_WRAP);
        lv_obj_set_height(label, LV_SIZE_CONTENT);
    } else {
        // The height is fixed to one line because LVGL adds dots only when the text outgrows the
        // label's height.
        lv_obj_set_height(label, lv_font_get_line_height(font));
        lv_label_set_long_mode(label, fits ? LV_LABEL_LONG_CLIP : LV_LABEL_LONG_DOT);
    }
}

// Works in two passes: the first finds the common font, the second applies it. The starting font
// is read from each label and the result written back, so with the same slots a repeated call can
// only keep or shrink it; to let a text grow again, set its larger font first.
void text_fit_labels(lv_obj_t *const labels[], const lv_coord_t widths[], int n, bool one_line, lv_coord_t ink_h)
{
    if (n <= 0)
        return;
    // The smallest of the fonts each label would take alone is the largest all of them fit.
    const lv_font_t *slots[FIT_SLOTS];
    const lv_font_t *common = nullptr;
    int common_i = -1;
    for (int i = 0; i < n; i++) {
        bool fits = false;
        const lv_font_t *font = text_fit_font(lv_label_get_text(labels[i]),
                                              lv_obj_get_style_text_font(labels[i], LV_PART_MAIN),
                                              lv_obj_get_style_text_letter_space(labels[i], LV_PART_MAIN), widths[i],
                                              one_line, ink_h, &fits);
        int at = slot_index(slots, font);
        // Slots run from large to small, so the highest index is the smallest font. Labels that
        // would take slots 1, 3 and 2 all get slot 3, font_small.
        if (at > common_i || !common) {
            common_i = at;
            common = font;
        }
    }
    for (int i = 0; i < n; i++) {
        lv_coord_t space = lv_obj_get_style_text_letter_space(labels[i], LV_PART_MAIN);
        // Tested again because the first pass judged each label in its own font. Only labels still
        // too large in the common one get dots.
        bool fits = text_fits(lv_label_get_text(labels[i]), common, space, widths[i], one_line, ink_h);
        text_fit_apply(labels[i], common, widths[i], fits, one_line);
    }
}

void text_fit_label(lv_obj_t *label, lv_coord_t w, bool one_line, lv_coord_t ink_h)
{
    text_fit_labels(&label, &w, 1, one_line, ink_h);
}
