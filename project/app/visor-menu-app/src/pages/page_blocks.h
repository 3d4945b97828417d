// The settings pages' shared blocks: the page panel (the page's root in the page
// container), the page row (a list row with a gradient-label text and the shared row
// styles) and the scroll hints (two chevrons outside the panel's top and bottom edges).
#pragma once
#include <cstdint>

#include "gradient_label.h"
#include "lvgl.h"
#include "menu_page.h"

#define PAGE_BORDER_COLOR 0xE8A5FF
#define PAGE_BORDER_OPA 153

// The panel: fills parent, no theme styles, grey translucent background, 2-pixel border,
// corner clipping, no scrolling.
lv_obj_t *page_panel_create(lv_obj_t *parent);
// One of a page's alternative views (main, confirm, result ...): a transparent,
// unscrolled column filling parent; the page shows one at a time.
lv_obj_t *page_view_create(lv_obj_t *parent);

// A list filling parent (or of height h at y when h > 0): transparent, no padding, one
// column, scrolling vertically only when scrolls, not clickable.
lv_obj_t *page_list_create(lv_obj_t *parent, lv_coord_t y, lv_coord_t h, bool scrolls);

// A row of list's full width and height h, no theme styles, not scrollable, with the
// 1-pixel bottom border when border.
lv_obj_t *page_row_create(lv_obj_t *list, lv_coord_t h, bool border);
// The row's text: a gradient label in font_title, left-centred at ui_px(54) or centred.
void page_row_text(gradient_label_t *holder, lv_obj_t *row, const char *text, bool centred);
// Sets label to width w with its whole text: one line when it fits, else wrapped between
// words onto more lines (the label grows; Chinese, Japanese and Korean break between
// letters too); a word wider than w makes it one line ending in the library's dots, so no
// glyph is cut and no word is broken.
void page_label_fit(lv_obj_t *label, lv_coord_t w);
// style_item_selected on a selected row, style_item on the others (both removed first).
void page_row_style(lv_obj_t *row, bool selected);
void page_rows_restyle(lv_obj_t *const rows[], int32_t count, int32_t selected);

// The edit marker: a bar of w x h underlining the row being edited; no theme styles,
// corner radius ui_px(2), not clickable or scrollable, created hidden. The page moves it
// into the edited row and shows it.
lv_obj_t *edit_marker_create(lv_obj_t *parent, lv_coord_t w, lv_coord_t h, uint32_t color, lv_opa_t opa);

// Replaces the open page by next in the same container: the open page is closed (its
// destroy runs), the container emptied and next opened in it.
void page_chain(const menu_page_t *next, lv_obj_t *container);

struct scroll_hints_t {
    lv_obj_t *lines[4]; // up wide, up thin, down wide, down thin; children of the screen
};
// Builds the four hidden lines on the active screen around panel.
void scroll_hints_create(scroll_hints_t *hints, lv_obj_t *panel);
void scroll_hints_show(scroll_hints_t *hints, bool up, bool down);
// Deletes the lines (the framework does not: they are not inside the panel).
void scroll_hints_delete(scroll_hints_t *hints);
