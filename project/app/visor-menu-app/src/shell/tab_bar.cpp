// The menu's tab bar: a column of four equal tab items in the left 30 % of the menu
// panel, each with an icon box and a gradient name label.
#include "tab_bar.h"

#include <algorithm>

#include "fonts.h"
#include "gradient_label.h"
#include "lang.h"
#include "menu_list.h"
#include "menu_rows.h"
#include "nav.h"
#include "ui_scale.h"

// Builds a column of tab items once and afterwards only restyles it: tab_bar_draw marks the
// selected tab, and tab_bar_texts_refresh renews names and fonts after a language change. Both end
// by fitting each name to the room left in its tab, and both return early when nothing has been
// built. The objects are kept in the static tab_bar record.
static const char *const TAB_ICONS[TAB_COUNT] = {
    TAB_ICON_DIR "ic_live.png", TAB_ICON_DIR "ic_record.png", TAB_ICON_DIR "ic_video.png",
    TAB_ICON_DIR "ic_system.png"};

static struct {
    lv_obj_t *bar;
    lv_obj_t *items[TAB_COUNT];
    gradient_label_t names[TAB_COUNT];
} tab_bar;

// Chosen at each call, because a language change can switch between the two fonts.
static const lv_font_t *tab_font()
{
    return lang_is_latin(lang_get()) ? fonts_slots().font_large : fonts_slots().font_title;
}

void tab_bar_build(lv_obj_t *panel)
{
    lv_obj_t *bar = lv_obj_create(panel);
    tab_bar.bar = bar;
    lv_obj_remove_style_all(bar);
    lv_obj_set_size(bar, lv_pct(30), lv_pct(100));
    lv_obj_set_style_bg_color(bar, lv_color_hex(0x868686), 0);
    lv_obj_set_style_bg_opa(bar, 76, 0);
    lv_obj_set_style_pad_all(bar, 0, 0);
    lv_obj_set_style_pad_row(bar, 0, 0);
    lv_obj_set_style_pad_column(bar, 0, 0);
    lv_obj_clear_flag(bar, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_set_flex_flow(bar, LV_FLEX_FLOW_COLUMN);
    lv_obj_set_flex_align(bar, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER);

    for (int32_t t = 0; t < TAB_COUNT; t++) {
        lv_obj_t *item = lv_obj_create(bar);
        tab_bar.items[t] = item;
        lv_obj_set_width(item, lv_pct(100));
        // Equal grow factors split the full height of the bar evenly between the tabs.
        lv_obj_set_flex_grow(item, 1);
        lv_obj_clear_flag(item, LV_OBJ_FLAG_SCROLLABLE);

        lv_obj_t *box = lv_obj_create(item);
        lv_obj_set_size(box, ui_px(70), lv_pct(100));
        lv_obj_align(box, LV_ALIGN_LEFT_MID, ui_px(14), 0);
        lv_obj_clear_flag(box, LV_OBJ_FLAG_SCROLLABLE);
        lv_obj_t *icon = lv_img_create(box);
        lv_img_set_src(icon, TAB_ICONS[t]);
        lv_obj_align(icon, LV_ALIGN_CENTER, 0, t == 0 ? 0 : ui_px(5));

        // The icon box covers 14 to 84 before scaling, so a name starting at 90 stays clear of it.
        lv_obj_t *name = gradient_label_create(&tab_bar.names[t], item, tab_name(t), tab_font(), LV_ALIGN_LEFT_MID,
                                               ui_px(90), 0);
        list_label_cut(name, ui_px(272 - 90));
    }
}

// A tab name is cut at 272 - 90 (scaled) or where its tab ends, whichever comes first:
// the tab's padding and the selected tab's border take room from it.
static void tab_name_cut(int32_t t)
{
    lv_obj_t *label = tab_bar.names[t].label;
    // The coordinates read below are valid only after a layout pass, as text, font or border may
    // just have changed.
    lv_obj_update_layout(tab_bar.bar);
    lv_area_t item, name;
    lv_obj_get_coords(tab_bar.items[t], &item);
    lv_obj_get_coords(label, &name);
    // x2 is the last pixel inside the item, hence the + 1. Without scaling, an item ending at 275
    // and a name starting at 114 leave 275 + 1 - 114 = 162, which is less than 182 and therefore
    // wins.
    list_label_cut(label, std::min<lv_coord_t>(ui_px(272 - 90), item.x2 + 1 - name.x1));
}

// A main outside the tab range simply leaves every tab unselected.
void tab_bar_draw(int32_t main)
{
    for (int32_t t = 0; t < TAB_COUNT; t++) {
        lv_obj_t *item = tab_bar.items[t];
        if (!item)
            return;
        bool selected = t == main;
        lv_obj_set_style_bg_color(item, lv_color_hex(selected ? 0x9C44B0 : 0x868686), 0);
        lv_obj_set_style_bg_grad_color(item, lv_color_hex(0x2A1030), 0);
        lv_obj_set_style_bg_grad_dir(item, selected ? LV_GRAD_DIR_HOR : LV_GRAD_DIR_NONE, 0);
        lv_obj_set_style_bg_opa(item, selected ? 178 : 76, 0);
        lv_obj_set_style_border_side(item, LV_BORDER_SIDE_LEFT, 0);
        // The border shifts the content of the selected tab to the right, so the name must be cut
        // after this line, not before.
        lv_obj_set_style_border_width(item, selected ? ui_px(12) : 0, 0);
        lv_obj_set_style_border_color(item, lv_color_hex(0xEEBAFF), 0);
        lv_obj_set_style_border_opa(item, LV_OPA_COVER, 0);
        tab_bar.names[t].plain = selected;
        tab_name_cut(t);
        // The plain field is not an LVGL style, so the label has to be redrawn explicitly for it
        // to take effect.
        lv_obj_invalidate(tab_bar.names[t].label);
    }
}

// Changes texts and fonts only; the selection styling of tab_bar_draw stays as it is.
void tab_bar_texts_refresh()
{
    for (int32_t t = 0; t < TAB_COUNT; t++) {
        if (!tab_bar.names[t].label)
            return;
        lv_label_set_text(tab_bar.names[t].label, tab_name(t));
        lv_obj_set_style_text_font(tab_bar.names[t].label, tab_font(), 0);
        // Comes last because the cut takes its height from the new font.
        tab_name_cut(t);
    }
}

lv_obj_t *tab_bar_obj() { return tab_bar.bar; }
