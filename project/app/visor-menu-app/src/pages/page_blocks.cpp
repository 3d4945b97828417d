// The settings pages' shared blocks: page panel, page row and scroll hints, sized through
// ui_px and styled with the menu's shared row styles.
#include "page_blocks.h"

#include "fonts.h"
#include "nav.h"
#include "styles.h"
#include "text_fit.h"
#include "ui_scale.h"

#define PAGE_PANEL_BG 0x868686
#define PAGE_PANEL_BG_OPA 76
#define PAGE_ROW_TEXT_X 54
#define HINT_WIDE_COLOR 0x00CCFF
#define HINT_WIDE_OPA 102
#define HINT_WIDE_W 6
#define HINT_THIN_COLOR 0xE8D0FF
#define HINT_THIN_OPA 229
#define HINT_THIN_W 2
#define HINT_W 28
#define HINT_H 12
#define HINT_GAP 6

lv_obj_t *page_panel_create(lv_obj_t *parent)
{
    lv_obj_t *panel = lv_obj_create(parent);
    lv_obj_remove_style_all(panel);
    lv_obj_set_size(panel, lv_pct(100), lv_pct(100));
    lv_obj_set_style_bg_color(panel, lv_color_hex(PAGE_PANEL_BG), 0);
    lv_obj_set_style_bg_opa(panel, PAGE_PANEL_BG_OPA, 0);
    lv_obj_set_style_pad_all(panel, 0, 0);
    lv_obj_set_style_clip_corner(panel, true, 0);
    lv_obj_set_style_border_width(panel, 2, 0);
    lv_obj_set_style_border_color(panel, lv_color_hex(PAGE_BORDER_COLOR), 0);
    lv_obj_set_style_border_opa(panel, PAGE_BORDER_OPA, 0);
    lv_obj_clear_flag(panel, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_update_layout(panel);
    return panel;
}

lv_obj_t *page_list_create(lv_obj_t *parent, lv_coord_t y, lv_coord_t h, bool scrolls)
{
    lv_obj_t *list = lv_obj_create(parent);
    lv_obj_remove_style_all(list);
    if (h > 0) {
        lv_obj_set_size(list, lv_pct(100), h);
        lv_obj_set_pos(list, 0, y);
    } else {
        lv_obj_set_size(list, lv_pct(100), lv_pct(100));
    }
    lv_obj_set_style_bg_opa(list, LV_OPA_TRANSP, 0);
    lv_obj_set_style_pad_all(list, 0, 0);
    lv_obj_set_flex_flow(list, LV_FLEX_FLOW_COLUMN);
    if (scrolls)
        lv_obj_set_scroll_dir(list, LV_DIR_VER);
    else
        lv_obj_clear_flag(list, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_clear_flag(list, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_update_layout(list);
    return list;
}

lv_obj_t *page_row_create(lv_obj_t *list, lv_coord_t h, bool border)
{
    lv_obj_t *row = lv_obj_create(list);
    lv_obj_remove_style_all(row);
    lv_obj_set_size(row, lv_pct(100), h);
    lv_obj_clear_flag(row, LV_OBJ_FLAG_SCROLLABLE);
    if (border) {
        lv_obj_set_style_border_side(row, LV_BORDER_SIDE_BOTTOM, 0);
        lv_obj_set_style_border_width(row, 1, 0);
        lv_obj_set_style_border_color(row, lv_color_hex(PAGE_BORDER_COLOR), 0);
        lv_obj_set_style_border_opa(row, PAGE_BORDER_OPA, 0);
    }
    return row;
}

void page_row_text(gradient_label_t *holder, lv_obj_t *row, const char *text, bool centred)
{
    const lv_font_t *font = fonts_slots().font_title;
    if (centred)
        gradient_label_create(holder, row, text, font, LV_ALIGN_CENTER, 0, 0);
    else
        gradient_label_create(holder, row, text, font, LV_ALIGN_LEFT_MID, ui_px(PAGE_ROW_TEXT_X), 0);
}

void page_label_fit(lv_obj_t *label, lv_coord_t w)
{
    const lv_font_t *font = lv_obj_get_style_text_font(label, LV_PART_MAIN);
    lv_obj_set_width(label, w);
    if (text_fit_words(lv_label_get_text(label), font, lv_obj_get_style_text_letter_space(label, LV_PART_MAIN), w)) {
        lv_label_set_long_mode(label, LV_LABEL_LONG_WRAP);
        lv_obj_set_height(label, LV_SIZE_CONTENT);
    } else {
        lv_obj_set_height(label, lv_font_get_line_height(font));
        lv_label_set_long_mode(label, LV_LABEL_LONG_DOT);
    }
}

void page_row_style(lv_obj_t *row, bool selected)
{
    lv_obj_remove_style(row, &styles()->style_item, 0);
    lv_obj_remove_style(row, &styles()->style_item_selected, 0);
    lv_obj_add_style(row, selected ? &styles()->style_item_selected : &styles()->style_item, 0);
}

void page_rows_restyle(lv_obj_t *const rows[], int32_t count, int32_t selected)
{
    for (int32_t i = 0; i < count; i++)
        if (rows[i])
            page_row_style(rows[i], i == selected);
}

static lv_obj_t *scroll_hint_line(const lv_point_t *points, lv_coord_t x, lv_coord_t y, uint32_t color, lv_opa_t opa,
                                  lv_coord_t width)
{
    lv_obj_t *line = lv_line_create(lv_scr_act());
    lv_line_set_points(line, points, 3);
    lv_obj_set_pos(line, x, y);
    lv_obj_set_style_line_color(line, lv_color_hex(color), 0);
    lv_obj_set_style_line_opa(line, opa, 0);
    lv_obj_set_style_line_width(line, width, 0);
    lv_obj_set_style_line_rounded(line, true, 0);
    lv_obj_add_flag(line, LV_OBJ_FLAG_HIDDEN);
    return line;
}

void scroll_hints_create(scroll_hints_t *hints, lv_obj_t *panel)
{
    // Point arrays outlive the lines: one pair per program, sized on first use.
    static lv_point_t up[3], down[3];
    lv_coord_t w = ui_px(HINT_W), h = ui_px(HINT_H);
    up[0] = {0, h};
    up[1] = {(lv_coord_t)(w / 2), 0};
    up[2] = {w, h};
    down[0] = {0, 0};
    down[1] = {(lv_coord_t)(w / 2), h};
    down[2] = {w, 0};

    lv_obj_update_layout(panel);
    lv_area_t a;
    lv_obj_get_coords(panel, &a);
    lv_coord_t x = a.x1 + (lv_area_get_width(&a) - w) / 2;
    lv_coord_t up_y = a.y1 - ui_px(HINT_GAP) - h;
    lv_coord_t down_y = a.y2 + 1 + ui_px(HINT_GAP);
    hints->lines[0] = scroll_hint_line(up, x, up_y, HINT_WIDE_COLOR, HINT_WIDE_OPA, ui_px(HINT_WIDE_W));
    hints->lines[1] = scroll_hint_line(up, x, up_y, HINT_THIN_COLOR, HINT_THIN_OPA, ui_px(HINT_THIN_W));
    hints->lines[2] = scroll_hint_line(down, x, down_y, HINT_WIDE_COLOR, HINT_WIDE_OPA, ui_px(HINT_WIDE_W));
    hints->lines[3] = scroll_hint_line(down, x, down_y, HINT_THIN_COLOR, HINT_THIN_OPA, ui_px(HINT_THIN_W));
}

static void scroll_hint_set(lv_obj_t *line, bool shown)
{
    if (!line)
        return;
    if (shown)
        lv_obj_clear_flag(line, LV_OBJ_FLAG_HIDDEN);
    else
        lv_obj_add_flag(line, LV_OBJ_FLAG_HIDDEN);
}

void scroll_hints_show(scroll_hints_t *hints, bool up, bool down)
{
    scroll_hint_set(hints->lines[0], up);
    scroll_hint_set(hints->lines[1], up);
    scroll_hint_set(hints->lines[2], down);
    scroll_hint_set(hints->lines[3], down);
}

void scroll_hints_delete(scroll_hints_t *hints)
{
    for (lv_obj_t *&line : hints->lines) {
        if (line)
            lv_obj_del(line);
        line = nullptr;
    }
}

lv_obj_t *page_view_create(lv_obj_t *parent)
{
    lv_obj_t *view = lv_obj_create(parent);
    lv_obj_remove_style_all(view);
    lv_obj_set_size(view, lv_pct(100), lv_pct(100));
    lv_obj_set_flex_flow(view, LV_FLEX_FLOW_COLUMN);
    lv_obj_set_style_bg_opa(view, LV_OPA_TRANSP, 0);
    lv_obj_set_style_pad_all(view, 0, 0);
    lv_obj_clear_flag(view, LV_OBJ_FLAG_SCROLLABLE);
    return view;
}

lv_obj_t *edit_marker_create(lv_obj_t *parent, lv_coord_t w, lv_coord_t h, uint32_t color, lv_opa_t opa)
{
    lv_obj_t *marker = lv_obj_create(parent);
    lv_obj_remove_style_all(marker);
    lv_obj_set_size(marker, w, h);
    lv_obj_set_style_radius(marker, ui_px(2), 0);
    lv_obj_set_style_bg_color(marker, lv_color_hex(color), 0);
    lv_obj_set_style_bg_opa(marker, opa, 0);
    lv_obj_clear_flag(marker, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_clear_flag(marker, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_add_flag(marker, LV_OBJ_FLAG_HIDDEN);
    return marker;
}

void page_chain(const menu_page_t *next, lv_obj_t *container)
{
    nav_close_page();
    lv_obj_clean(container);
    nav_open_page(next, container);
}
