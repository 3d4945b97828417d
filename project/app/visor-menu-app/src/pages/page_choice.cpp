// Choice pages: building the title, the list and its rows from a member record, moving
// the selection without wrap-around, scrolling it centred or into view, and the keys.
#include "page_choice.h"

#include <algorithm>

#include "app_ui.h"
#include "lang.h"

lv_coord_t choice_centre_target(lv_coord_t row_y, lv_coord_t row_h, lv_coord_t list_h, lv_coord_t scroll_y,
                                lv_coord_t scroll_bottom)
{
    lv_coord_t target = row_y - (list_h - row_h) / 2;
    lv_coord_t max_scroll = std::max<lv_coord_t>(0, scroll_y + scroll_bottom);
    return std::clamp<lv_coord_t>(target, 0, max_scroll);
}

static void choice_scroll(const choice_page_t *page)
{
    choice_state_t *st = page->state;
    lv_obj_t *row = st->rows[st->selected];
    lv_obj_update_layout(st->list);
    if (page->scroll == CHOICE_INTO_VIEW) {
        lv_obj_scroll_to_view(row, LV_ANIM_OFF);
        return;
    }
    lv_coord_t target = choice_centre_target(lv_obj_get_y(row), lv_obj_get_height(row), lv_obj_get_height(st->list),
                                             lv_obj_get_scroll_y(st->list), lv_obj_get_scroll_bottom(st->list));
    lv_obj_scroll_to_y(st->list, target, LV_ANIM_OFF);
}

static void choice_show_hints(const choice_page_t *page)
{
    choice_state_t *st = page->state;
    if (page->hints)
        scroll_hints_show(&st->hints, st->selected >= page->hint_up_from, st->selected <= page->hint_down_to);
}

static const char *choice_text(const choice_page_t *page, int32_t i)
{
    return page->choice_texts ? lang_text(page->choice_texts[i]) : lang_name(i);
}

lv_obj_t *choice_create(const choice_page_t *page, lv_obj_t *parent)
{
    choice_state_t *st = page->state;
    st->selected = std::clamp<int32_t>(page->initial(), 0, page->count - 1);
    st->panel = page_panel_create(parent);
    lv_coord_t panel_h = lv_obj_get_height(st->panel);
    lv_coord_t row_h;
    if (page->title_in_list) {
        st->list = page_list_create(st->panel, 0, 0, page->list_scrolls);
        row_h = lv_obj_get_height(st->list) / 4;
        lv_obj_t *title = page_row_create(st->list, row_h, true);
        page_row_text(&st->title, title, lang_text(page->title_text), true);
    } else {
        lv_obj_t *title = page_row_create(st->panel, panel_h / 4, true);
        page_row_text(&st->title, title, lang_text(page->title_text), true);
        st->list = page_list_create(st->panel, panel_h / 4, panel_h * 3 / 4, page->list_scrolls);
        row_h = lv_obj_get_height(st->list) / 3;
    }
    for (int32_t i = 0; i < page->count; i++) {
        st->rows[i] = page_row_create(st->list, row_h, true);
        page_row_text(&st->labels[i], st->rows[i], choice_text(page, i), false);
        page_row_style(st->rows[i], i == st->selected);
    }
    choice_scroll(page);
    if (page->hints) {
        scroll_hints_create(&st->hints, st->panel);
        choice_show_hints(page);
    }
    return st->panel;
}

void choice_on_key(const choice_page_t *page, uint32_t key)
{
    choice_state_t *st = page->state;
    switch (key) {
    case LV_KEY_UP:
    case LV_KEY_DOWN:
        st->selected = std::clamp<int32_t>(st->selected + (key == LV_KEY_UP ? -1 : 1), 0, page->count - 1);
        page->log_select(st->selected);
        page_rows_restyle(st->rows, page->count, st->selected);
        choice_scroll(page);
        choice_show_hints(page);
        break;
    case LV_KEY_ENTER:
        page->enter(st->selected);
        app_close_page();
        break;
    case LV_KEY_ESC:
        app_close_page();
        break;
    default:
        break;
    }
}

void choice_destroy(const choice_page_t *page)
{
    choice_state_t *st = page->state;
    if (page->hints)
        scroll_hints_delete(&st->hints);
    for (lv_obj_t *&row : st->rows)
        row = nullptr;
    st->list = nullptr;
    st->panel = nullptr;
}
