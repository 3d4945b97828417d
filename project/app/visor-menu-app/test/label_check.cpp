// Whether a label shows its whole text as the next refresh draws it.
#include "label_check.h"

#include <algorithm>
#include <cstring>
#include <vector>

static bool area_inside(const lv_area_t &a, const lv_area_t &b)
{
    return a.x1 >= b.x1 && a.y1 >= b.y1 && a.x2 <= b.x2 && a.y2 <= b.y2;
}

static bool cjk_lead(unsigned char c) { return c >= 0xE3 && c <= 0xED; }

// Byte offset of letter n of UTF-8 text.
static size_t letter_byte(const std::string &t, uint32_t n)
{
    size_t b = 0;
    for (uint32_t i = 0; i < n && b < t.size(); i++)
        do
            b++;
        while (b < t.size() && ((unsigned char)t[b] & 0xC0) == 0x80);
    return b;
}

std::string label_fault(lv_obj_t *label, lv_obj_t *within, const std::string &full)
{
    lv_obj_update_layout(lv_scr_act());
    std::string text = lv_label_get_text(label);
    bool dots = text != full;
    if (dots && (text.size() < 3 || text.compare(text.size() - 3, 3, "...") != 0 ||
                 full.compare(0, text.size() - 3, text, 0, text.size() - 3) != 0))
        return "shows \"" + text + "\" for \"" + full + "\"";

    const lv_font_t *font = lv_obj_get_style_text_font(label, LV_PART_MAIN);
    lv_coord_t line_h = lv_font_get_line_height(font) + lv_obj_get_style_text_line_space(label, LV_PART_MAIN);
    lv_coord_t w = lv_obj_get_content_width(label);
    lv_point_t size;
    lv_txt_get_size(&size, text.c_str(), font, lv_obj_get_style_text_letter_space(label, LV_PART_MAIN),
                    lv_obj_get_style_text_line_space(label, LV_PART_MAIN), w, LV_TEXT_FLAG_NONE);
    if (size.y > lv_obj_get_content_height(label))
        return "\"" + text + "\" has lines below its label";
    if (dots && size.y > line_h)
        return "\"" + text + "\" ends in dots on more than one line";
    if (dots) { // only for a word too wide for any line
        bool too_wide = false;
        for (size_t a = 0, e; a < full.size(); a = e + 1) {
            e = std::min(full.find(' ', a), full.size());
            too_wide |= lv_txt_get_width(full.c_str() + a, (uint32_t)(e - a), font, 0, LV_TEXT_FLAG_NONE) > w;
        }
        if (!too_wide)
            return "\"" + text + "\" ends in dots though its words fit its lines";
    }
    // The lines as the label breaks them: each (without the spaces it ends in) fits, and
    // each after the first begins after a break character or between CJK letters.
    std::vector<size_t> starts = {0};
    for (lv_coord_t y = line_h; y < size.y; y += line_h) {
        lv_point_t at = {0, (lv_coord_t)(y + line_h / 2)};
        size_t b = letter_byte(text, lv_label_get_letter_on(label, &at));
        size_t p = b;
        while (p > 0 && ((unsigned char)text[--p] & 0xC0) == 0x80) {
        }
        bool between_cjk = b < text.size() && cjk_lead((unsigned char)text[b]) && cjk_lead((unsigned char)text[p]);
        if (b <= starts.back() || b >= text.size() || (!strchr(" ,.;:-_)]}", text[b - 1]) && !between_cjk))
            return "\"" + text + "\" is broken inside a word at \"" + text.substr(b) + "\"";
        starts.push_back(b);
    }
    starts.push_back(text.size());
    // The ink's box: each line (without the spaces it ends in) placed by the text align.
    lv_area_t content, box = {LV_COORD_MAX, 0, LV_COORD_MIN, 0}, room;
    lv_obj_get_content_coords(label, &content);
    lv_text_align_t align = lv_obj_get_style_text_align(label, LV_PART_MAIN);
    for (size_t i = 0; i + 1 < starts.size(); i++) {
        size_t e = starts[i + 1];
        while (e > starts[i] && (text[e - 1] == ' ' || text[e - 1] == '\n'))
            e--;
        lv_coord_t lw = lv_txt_get_width(text.c_str() + starts[i], (uint32_t)(e - starts[i]), font,
                                         lv_obj_get_style_text_letter_space(label, LV_PART_MAIN), LV_TEXT_FLAG_NONE);
        if (lw > w)
            return "\"" + text + "\" has a line wider than its label";
        lv_coord_t x = align == LV_TEXT_ALIGN_CENTER ? (w - lw) / 2 : align == LV_TEXT_ALIGN_RIGHT ? w - lw : 0;
        box.x1 = std::min(box.x1, (lv_coord_t)(content.x1 + x));
        box.x2 = std::max(box.x2, (lv_coord_t)(content.x1 + x + lw - 1));
    }
    box.y1 = content.y1;
    box.y2 = content.y1 + size.y - 1;
    lv_obj_get_coords(within, &room);
    if (!area_inside(box, room))
        return "\"" + text + "\" reaches out of its row";
    // Drawing clips to every enclosing object.
    for (lv_obj_t *o = lv_obj_get_parent(label); o; o = lv_obj_get_parent(o)) {
        lv_obj_get_coords(o, &room);
        if (!area_inside(box, room))
            return "\"" + text + "\" is clipped by an enclosing object";
    }
    return "";
}
