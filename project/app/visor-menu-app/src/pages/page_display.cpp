// Display page: the panels' brightness edited in place in steps of 10 (every step sent to
// the device-control daemon, saved only when it took), and the wallpaper row with the
// kind of wallpaper, a preview of a custom one and the way on to the wallpaper page.
#include <cstdio>
#include <cstring>

#include "app_ui.h"
#include "backgrounds.h"
#include "devctl_client.h"
#include "fonts.h"
#include "image_loader.h"
#include "lang.h"
#include "page_blocks.h"
#include "pages.h"
#include "settings.h"
#include "styles.h"
#include "text_fit.h"
#include "ui_scale.h"

enum { TXT_DISPLAY = 83, TXT_BRIGHTNESS = 84, TXT_WALLPAPER = 86, TXT_DEFAULT = 87, TXT_CUSTOM = 88 };
enum { DISPLAY_ROW_TITLE = 0, DISPLAY_ROW_BRIGHTNESS = 1, DISPLAY_ROW_WALLPAPER = 2, DISPLAY_ROWS = 3 };

#define DISPLAY_BRIGHTNESS_MIN 10
#define DISPLAY_BRIGHTNESS_MAX 100
#define DISPLAY_BRIGHTNESS_STEP 10
#define DISPLAY_BAR_W 360
#define DISPLAY_BAR_H 18
#define DISPLAY_BAR_X 20
#define DISPLAY_PERCENT_X (-24)
#define DISPLAY_PREVIEW_W 267
#define DISPLAY_PREVIEW_H 150
#define DISPLAY_PREVIEW_X (-16)
#define DISPLAY_KIND_X (-299)
#define DISPLAY_MARKER_W 360
#define DISPLAY_MARKER_H 4
#define DISPLAY_MARKER_Y (-2)
#define DISPLAY_CUSTOM_PATH_MAX 128
#define DISPLAY_TEXT_GAP 16

static struct {
    int32_t selected_row;
    int32_t brightness;
    bool editing;
    bool preview_loaded;
    thumbnail_image_t preview;
    lv_obj_t *panel;
    lv_obj_t *rows[DISPLAY_ROWS];
    gradient_label_t labels[DISPLAY_ROWS];
    lv_obj_t *bar;
    gradient_label_t percent;
    lv_obj_t *preview_img;
    gradient_label_t kind;
    lv_obj_t *edit_marker;
} page_display;

static int32_t display_clamp(int32_t value)
{
    if (value < DISPLAY_BRIGHTNESS_MIN)
        return DISPLAY_BRIGHTNESS_MIN;
    if (value > DISPLAY_BRIGHTNESS_MAX)
        return DISPLAY_BRIGHTNESS_MAX;
    return value;
}

// Drops the preview from the image cache and frees its pixels; the image object, while it
// still exists, is hidden first so nothing draws the freed buffer.
static void display_preview_release()
{
    if (!page_display.preview_loaded)
        return;
    if (page_display.preview_img)
        lv_obj_add_flag(page_display.preview_img, LV_OBJ_FLAG_HIDDEN);
    lv_img_cache_invalidate_src(&page_display.preview.dsc);
    thumbnail_free(&page_display.preview);
    page_display.preview_loaded = false;
}

static void display_preview_load()
{
    char path[DISPLAY_CUSTOM_PATH_MAX];
    if (!custom_bg_find(path, sizeof path))
        return;
    if (thumbnail_load(path, ui_px(DISPLAY_PREVIEW_W), ui_px(DISPLAY_PREVIEW_H), &page_display.preview) != 0)
        return;
    page_display.preview_loaded = true;
    lv_img_cache_invalidate_src(&page_display.preview.dsc);
    lv_img_set_src(page_display.preview_img, &page_display.preview.dsc);
    lv_obj_clear_flag(page_display.preview_img, LV_OBJ_FLAG_HIDDEN);
}

static void display_restyle()
{
    for (int32_t row = DISPLAY_ROW_BRIGHTNESS; row <= DISPLAY_ROW_WALLPAPER; row++) {
        lv_obj_t *r = page_display.rows[row];
        page_row_style(r, row == page_display.selected_row);
        lv_obj_set_style_border_side(r, LV_BORDER_SIDE_BOTTOM, 0);
        lv_obj_set_style_border_width(r, 1, 0);
        lv_obj_set_style_border_color(r, lv_color_hex(PAGE_BORDER_COLOR), 0);
        lv_obj_set_style_border_opa(r, PAGE_BORDER_OPA, 0);
    }
    if (page_display.editing && page_display.selected_row == DISPLAY_ROW_BRIGHTNESS) {
        lv_obj_align(page_display.edit_marker, LV_ALIGN_BOTTOM_MID, 0, ui_px(DISPLAY_MARKER_Y));
        lv_obj_clear_flag(page_display.edit_marker, LV_OBJ_FLAG_HIDDEN);
    } else {
        lv_obj_add_flag(page_display.edit_marker, LV_OBJ_FLAG_HIDDEN);
    }
}

static void display_build_brightness(lv_obj_t *row)
{
    page_display.bar = lv_bar_create(row);
    lv_obj_set_size(page_display.bar, ui_px(DISPLAY_BAR_W), ui_px(DISPLAY_BAR_H));
    lv_bar_set_range(page_display.bar, DISPLAY_BRIGHTNESS_MIN, DISPLAY_BRIGHTNESS_MAX);
    lv_bar_set_value(page_display.bar, page_display.brightness, LV_ANIM_OFF);
    lv_obj_add_style(page_display.bar, &styles()->style_slider_main, LV_PART_MAIN);
    lv_obj_add_style(page_display.bar, &styles()->style_slider_indicator, LV_PART_INDICATOR);
    lv_obj_align(page_display.bar, LV_ALIGN_CENTER, ui_px(DISPLAY_BAR_X), 0);

    char text[8];
    snprintf(text, sizeof text, "%d%%", (int)page_display.brightness);
    gradient_label_create(&page_display.percent, row, text, fonts_slots().font_title, LV_ALIGN_RIGHT_MID,
                          ui_px(DISPLAY_PERCENT_X), 0);
}

static void display_build_wallpaper(lv_obj_t *row)
{
    page_display.preview_img = lv_img_create(row);
    lv_obj_set_size(page_display.preview_img, ui_px(DISPLAY_PREVIEW_W), ui_px(DISPLAY_PREVIEW_H));
    lv_obj_align(page_display.preview_img, LV_ALIGN_RIGHT_MID, ui_px(DISPLAY_PREVIEW_X), 0);
    lv_obj_clear_flag(page_display.preview_img, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_clear_flag(page_display.preview_img, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_add_flag(page_display.preview_img, LV_OBJ_FLAG_HIDDEN);

    bool custom = settings_get()->wallpaper_custom && custom_bg_exists();
    gradient_label_create(&page_display.kind, row, lang_text(custom ? TXT_CUSTOM : TXT_DEFAULT),
                          fonts_slots().font_title, LV_ALIGN_RIGHT_MID, ui_px(DISPLAY_KIND_X), 0);

    display_preview_release();
    if (custom)
        display_preview_load();
}

// Each text whole in its room, after the layout: the kind on one line from the bar's column
// to its right end, the row names from their place to the bar or the kind, a gap short,
// in one font; a smaller font slot before a line break inside a word or dots.
static void display_fit_texts()
{
    bool one_line = text_fit_one_line_language();
    lv_coord_t gap = ui_px(DISPLAY_TEXT_GAP);
    lv_obj_update_layout(page_display.panel);
    lv_area_t bar, row, name;
    lv_obj_get_coords(page_display.bar, &bar);

    lv_obj_t *kind = page_display.kind.label;
    lv_obj_get_content_coords(page_display.rows[DISPLAY_ROW_WALLPAPER], &row);
    lv_coord_t kind_right = row.x2 + 1 + ui_px(DISPLAY_KIND_X);
    text_fit_label(kind, LV_MAX(kind_right - bar.x1, 1), true);
    lv_obj_set_style_text_align(kind, LV_TEXT_ALIGN_RIGHT, 0);
    const char *kind_text = lv_label_get_text(kind);
    lv_coord_t kind_left = kind_right - lv_txt_get_width(kind_text, (uint32_t)strlen(kind_text),
                                                         lv_obj_get_style_text_font(kind, LV_PART_MAIN),
                                                         lv_obj_get_style_text_letter_space(kind, LV_PART_MAIN),
                                                         LV_TEXT_FLAG_NONE);

    lv_obj_t *title = page_display.labels[DISPLAY_ROW_TITLE].label;
    text_fit_label(title, lv_obj_get_content_width(page_display.rows[DISPLAY_ROW_TITLE]), one_line);
    lv_obj_set_style_text_align(title, LV_TEXT_ALIGN_CENTER, 0);
    // The two row names share one font.
    const lv_coord_t ends[DISPLAY_ROWS] = {0, bar.x1, kind_left};
    lv_obj_t *names[2];
    lv_coord_t widths[2];
    for (int32_t r = DISPLAY_ROW_BRIGHTNESS; r <= DISPLAY_ROW_WALLPAPER; r++) {
        names[r - DISPLAY_ROW_BRIGHTNESS] = page_display.labels[r].label;
        lv_obj_get_coords(page_display.labels[r].label, &name);
        widths[r - DISPLAY_ROW_BRIGHTNESS] = LV_MAX(ends[r] - gap - name.x1, 1);
    }
    text_fit_labels(names, widths, 2, one_line);
}

static lv_obj_t *page_display_create(lv_obj_t *parent)
{
    page_display.brightness = display_clamp(settings_get()->brightness);
    page_display.selected_row = DISPLAY_ROW_BRIGHTNESS;
    page_display.editing = false;

    page_display.panel = page_panel_create(parent);
    lv_obj_t *list = page_list_create(page_display.panel, 0, 0, false);
    lv_coord_t row_h = lv_obj_get_height(list) / DISPLAY_ROWS;
    static const int32_t texts[DISPLAY_ROWS] = {TXT_DISPLAY, TXT_BRIGHTNESS, TXT_WALLPAPER};
    for (int32_t row = 0; row < DISPLAY_ROWS; row++) {
        lv_obj_t *r = page_row_create(list, row_h, true);
        page_display.rows[row] = r;
        page_row_text(&page_display.labels[row], r, lang_text(texts[row]), row == DISPLAY_ROW_TITLE);
    }
    display_build_brightness(page_display.rows[DISPLAY_ROW_BRIGHTNESS]);
    display_build_wallpaper(page_display.rows[DISPLAY_ROW_WALLPAPER]);

    page_display.edit_marker = edit_marker_create(page_display.rows[DISPLAY_ROW_BRIGHTNESS], ui_px(DISPLAY_MARKER_W),
                                                  ui_px(DISPLAY_MARKER_H), PAGE_BORDER_COLOR, PAGE_BORDER_OPA);
    display_restyle();
    display_fit_texts();
    return page_display.panel;
}

// One step: shown and sent at once; kept in the settings only when the daemon took it.
static void display_change(int32_t delta)
{
    page_display.brightness = display_clamp(page_display.brightness + delta);
    int32_t value = page_display.brightness;
    lv_bar_set_value(page_display.bar, value, LV_ANIM_ON);
    lv_label_set_text_fmt(page_display.percent.label, "%d%%", (int)value);
    if (devctl_set_brightness(value) == 0) {
        settings_get_mutable()->brightness = value;
        settings_save();
    }
    printf("[NAV] display: brightness=%d%%\n", (int)value);
}

static void display_edit_key(uint32_t key)
{
    switch (key) {
    case LV_KEY_ENTER:
    case LV_KEY_ESC:
        page_display.editing = false;
        printf("[NAV] display: unlock brightness\n");
        display_restyle();
        break;
    case LV_KEY_UP:
    case LV_KEY_RIGHT:
        display_change(DISPLAY_BRIGHTNESS_STEP);
        break;
    case LV_KEY_DOWN:
    case LV_KEY_LEFT:
        display_change(-DISPLAY_BRIGHTNESS_STEP);
        break;
    default:
        break;
    }
}

// This page goes first (its destroy runs, its objects are deleted), then the wallpaper
// page is built in the same container.
static void display_open_wallpaper()
{
    printf("[NAV] display: open wallpaper page\n");
    page_chain(page_wallpaper_get(), lv_obj_get_parent(page_display.panel));
}

static void page_display_on_key(uint32_t key)
{
    if (page_display.editing) {
        display_edit_key(key);
        return;
    }
    switch (key) {
    case LV_KEY_ENTER:
        if (page_display.selected_row == DISPLAY_ROW_BRIGHTNESS) {
            page_display.editing = true;
            printf("[NAV] display: lock brightness for editing\n");
            display_restyle();
        } else {
            display_open_wallpaper();
        }
        break;
    case LV_KEY_UP:
        if (page_display.selected_row == DISPLAY_ROW_WALLPAPER) {
            page_display.selected_row = DISPLAY_ROW_BRIGHTNESS;
            display_restyle();
        }
        break;
    case LV_KEY_DOWN:
        if (page_display.selected_row == DISPLAY_ROW_BRIGHTNESS) {
            page_display.selected_row = DISPLAY_ROW_WALLPAPER;
            display_restyle();
        }
        break;
    case LV_KEY_ESC:
        app_close_page();
        break;
    default:
        break;
    }
}

static void page_display_destroy()
{
    display_preview_release();
    page_display.editing = false;
    page_display.panel = nullptr;
    for (lv_obj_t *&row : page_display.rows)
        row = nullptr;
    page_display.bar = nullptr;
    page_display.preview_img = nullptr;
    page_display.edit_marker = nullptr;
    page_display.percent.label = nullptr;
    page_display.kind.label = nullptr;
    for (gradient_label_t &label : page_display.labels)
        label.label = nullptr;
}

static const menu_page_t PAGE_DISPLAY = {page_display_create, page_display_on_key, page_display_destroy};

const menu_page_t *page_display_get() { return &PAGE_DISPLAY; }
