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

// The rows the glyphs of text[b, e) cover in a line whose top is y, as drawing places them:
// top and bottom widened to take them in.
static void glyph_rows(const std::string &text, size_t b, size_t e, const lv_font_t *font, lv_coord_t y,
                       lv_coord_t *top, lv_coord_t *bottom)
{
    while (b < e) {
        unsigned char c = (unsigned char)text[b];
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t letter = n == 1 ? c : c & (0x7F >> n);
        for (int i = 1; i < n && b + i < text.size(); i++)
            letter = letter << 6 | ((unsigned char)text[b + i] & 0x3F);
        b += n;
        lv_font_glyph_dsc_t g;
        if (!lv_font_get_glyph_dsc(font, &g, letter, 0) || g.box_w == 0 || g.box_h == 0)
            continue;
        lv_coord_t y1 = y + (font->line_height - font->base_line) - g.box_h - g.ofs_y;
        *top = std::min(*top, y1);
        *bottom = std::max(*bottom, (lv_coord_t)(y1 + g.box_h - 1));
    }
}

// The checks of label_fault; with smallest, dots only in that font, and with one_line only
// when the whole text is wider than the label in it, and never a second line. ink gets the
// box the text's glyphs cover when nothing is wrong.
static std::string label_check(lv_obj_t *label, lv_obj_t *within, const std::string &full,
                               const lv_font_t *smallest, bool one_line, lv_area_t *ink)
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
    if (smallest && dots && font != smallest)
        return "\"" + text + "\" ends in dots in a font larger than the smallest slot";
    if (one_line && size.y > line_h)
        return "\"" + text + "\" takes more than one line";
    lv_coord_t space = lv_obj_get_style_text_letter_space(label, LV_PART_MAIN);
    if (one_line && dots && lv_txt_get_width(full.c_str(), (uint32_t)full.size(), font, space, LV_TEXT_FLAG_NONE) <= w)
        return "\"" + text + "\" ends in dots though it fits its line";
    if (dots && size.y > line_h)
        return "\"" + text + "\" ends in dots on more than one line";
    if (dots && !one_line) { // only for a word too wide for any line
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
    lv_area_t glyphs = {box.x1, LV_COORD_MAX, box.x2, LV_COORD_MIN};
    for (size_t i = 0; i + 1 < starts.size(); i++)
        glyph_rows(text, starts[i], starts[i + 1], font, (lv_coord_t)(content.y1 + i * line_h), &glyphs.y1,
                   &glyphs.y2);
    lv_obj_get_coords(within, &room);
    if (!area_inside(box, room))
        return "\"" + text + "\" reaches out of its row";
    // Drawing clips to every enclosing object.
    for (lv_obj_t *o = lv_obj_get_parent(label); o; o = lv_obj_get_parent(o)) {
        lv_obj_get_coords(o, &room);
        if (!area_inside(box, room))
            return "\"" + text + "\" is clipped by an enclosing object";
    }
    if (ink)
        *ink = glyphs;
    return "";
}

std::string label_fault(lv_obj_t *label, lv_obj_t *within, const std::string &full)
{
    return label_check(label, within, full, nullptr, false, nullptr);
}

std::string label_whole_fault(lv_obj_t *label, lv_obj_t *within, const std::string &full, bool one_line,
                              const lv_font_t *smallest)
{
    return label_check(label, within, full, smallest, one_line, nullptr);
}

static bool shown(lv_obj_t *obj)
{
    for (; obj; obj = lv_obj_get_parent(obj))
        if (lv_obj_has_flag(obj, LV_OBJ_FLAG_HIDDEN))
            return false;
    return true;
}

// Shown labels (by their glyphs), bars and images under root, with what they show.
static void drawn_boxes(lv_obj_t *root, std::vector<std::pair<std::string, lv_area_t>> &out)
{
    for (uint32_t i = 0; i < lv_obj_get_child_cnt(root); i++) {
        lv_obj_t *o = lv_obj_get_child(root, (int32_t)i);
        if (!shown(o))
            continue;
        lv_area_t box;
        if (lv_obj_check_type(o, &lv_label_class)) {
            std::string text = lv_label_get_text(o);
            if (label_check(o, o, text, nullptr, false, &box) != "")
                lv_obj_get_coords(o, &box);
            if (!text.empty())
                out.push_back({"\"" + text + "\"", box});
        } else if (lv_obj_check_type(o, &lv_bar_class) || lv_obj_check_type(o, &lv_img_class)) {
            lv_obj_get_coords(o, &box);
            out.push_back({lv_obj_check_type(o, &lv_bar_class) ? "the bar" : "an image", box});
        }
        drawn_boxes(o, out);
    }
}

static std::string area_text(const lv_area_t &a)
{
    return "(" + std::to_string(a.x1) + "," + std::to_string(a.y1) + ")-(" + std::to_string(a.x2) + "," +
           std::to_string(a.y2) + ")";
}

std::string overlap_fault(lv_obj_t *root)
{
    lv_obj_update_layout(lv_scr_act());
    std::vector<std::pair<std::string, lv_area_t>> boxes;
    drawn_boxes(root, boxes);
    for (size_t i = 0; i < boxes.size(); i++)
        for (size_t j = i + 1; j < boxes.size(); j++) {
            const lv_area_t &a = boxes[i].second, &b = boxes[j].second;
            if (a.x1 <= b.x2 && b.x1 <= a.x2 && a.y1 <= b.y2 && b.y1 <= a.y2)
                return boxes[i].first + " " + area_text(a) + " overlaps " + boxes[j].first + " " + area_text(b);
        }
    return "";
}
