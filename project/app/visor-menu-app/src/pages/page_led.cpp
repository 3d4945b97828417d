// LED effects page: the strip's switch, colour and effect, each row edited in place; every
// step is shown, saved in the settings file and sent to the LED daemon at once.
#include <cstdio>

#include "app_ui.h"
#include "devctl_client.h"
#include "fonts.h"
#include "lang.h"
#include "led_apply.h"
#include "page_blocks.h"
#include "pages.h"
#include "settings.h"
#include "ui_scale.h"

enum {
    TXT_LED_TITLE = 125, TXT_SWITCH = 126, TXT_ON = 127, TXT_OFF = 128, TXT_COLOR = 129, TXT_EFFECT = 130,
    TXT_COLOR_FIRST = 131, TXT_EFFECT_FIRST = 137,
};
enum { LED_ROW_TITLE = 0, LED_ROW_SWITCH = 1, LED_ROW_COLOR = 2, LED_ROW_EFFECT = 3, LED_ROWS = 4 };

#define LED_VALUE_X (-24)
#define LED_MARKER_W 160
#define LED_MARKER_H 6
#define LED_MARKER_GAP 6
#define LED_MARKER_COLOR 0xFFFFFF
#define LED_FALLBACK 3 // colour and effect taken when the stored one is out of range

static struct {
    bool led_on;
    int32_t led_color;
    int32_t led_effect;
    int32_t selected_row;
    bool editing;
    lv_obj_t *panel;
    lv_obj_t *rows[LED_ROWS];
    gradient_label_t labels[LED_ROWS];
    gradient_label_t values[LED_ROWS]; // rows 1..3
    lv_obj_t *edit_marker;
} page_led;

static const char *led_value_text(int32_t row)
{
    switch (row) {
    case LED_ROW_SWITCH:
        return lang_text(page_led.led_on ? TXT_ON : TXT_OFF);
    case LED_ROW_COLOR:
        return lang_text(TXT_COLOR_FIRST + page_led.led_color);
    default:
        return lang_text(TXT_EFFECT_FIRST + page_led.led_effect);
    }
}

static void led_show_value(int32_t row)
{
    lv_label_set_text_fmt(page_led.values[row].label, "< %s >", led_value_text(row));
}

static void led_page_apply()
{
    menu_settings_t *s = settings_get_mutable();
    s->led_enabled = page_led.led_on;
    s->led_color = page_led.led_color;
    s->led_effect = page_led.led_effect;
    settings_save();
    led_apply(page_led.led_on, (int)page_led.led_color, (int)page_led.led_effect);
}

static void led_restyle()
{
    for (int32_t row = LED_ROW_SWITCH; row < LED_ROWS; row++) {
        lv_obj_t *r = page_led.rows[row];
        page_row_style(r, row == page_led.selected_row);
        lv_obj_set_style_border_side(r, LV_BORDER_SIDE_BOTTOM, 0);
        lv_obj_set_style_border_width(r, 1, 0);
        lv_obj_set_style_border_color(r, lv_color_hex(PAGE_BORDER_COLOR), 0);
        lv_obj_set_style_border_opa(r, PAGE_BORDER_OPA, 0);
    }
    if (!page_led.editing) {
        lv_obj_add_flag(page_led.edit_marker, LV_OBJ_FLAG_HIDDEN);
        return;
    }
    int32_t row = page_led.selected_row;
    lv_obj_set_parent(page_led.edit_marker, page_led.rows[row]);
    lv_obj_update_layout(page_led.rows[row]);
    lv_obj_align_to(page_led.edit_marker, page_led.values[row].label, LV_ALIGN_OUT_BOTTOM_MID, 0, ui_px(LED_MARKER_GAP));
    lv_obj_clear_flag(page_led.edit_marker, LV_OBJ_FLAG_HIDDEN);
}

static lv_obj_t *page_led_create(lv_obj_t *parent)
{
    const menu_settings_t *s = settings_get();
    page_led.led_on = s->led_enabled;
    page_led.led_color = (uint32_t)s->led_color < DEVCTL_LED_COLOR_COUNT ? s->led_color : LED_FALLBACK;
    page_led.led_effect = (uint32_t)s->led_effect < DEVCTL_LED_EFFECT_COUNT ? s->led_effect : LED_FALLBACK;
    page_led.selected_row = LED_ROW_SWITCH;
    page_led.editing = false;

    page_led.panel = page_panel_create(parent);
    lv_obj_t *list = page_list_create(page_led.panel, 0, 0, false);
    lv_coord_t row_h = lv_obj_get_height(list) / LED_ROWS;
    static const int32_t texts[LED_ROWS] = {TXT_LED_TITLE, TXT_SWITCH, TXT_COLOR, TXT_EFFECT};
    for (int32_t row = 0; row < LED_ROWS; row++) {
        lv_obj_t *r = page_row_create(list, row_h, true);
        page_led.rows[row] = r;
        page_row_text(&page_led.labels[row], r, lang_text(texts[row]), row == LED_ROW_TITLE);
        if (row == LED_ROW_TITLE)
            continue;
        gradient_label_create(&page_led.values[row], r, "", fonts_slots().font_title, LV_ALIGN_RIGHT_MID,
                              ui_px(LED_VALUE_X), 0);
        led_show_value(row);
    }
    page_led.edit_marker = edit_marker_create(page_led.rows[LED_ROW_SWITCH], ui_px(LED_MARKER_W), ui_px(LED_MARKER_H),
                                              LED_MARKER_COLOR, LV_OPA_COVER);
    led_restyle();
    return page_led.panel;
}

// One step of the selected row, wrapping at both ends.
static void led_step(int32_t dir)
{
    switch (page_led.selected_row) {
    case LED_ROW_SWITCH:
        page_led.led_on = !page_led.led_on;
        break;
    case LED_ROW_COLOR:
        page_led.led_color = (page_led.led_color + dir + DEVCTL_LED_COLOR_COUNT) % DEVCTL_LED_COLOR_COUNT;
        break;
    default:
        page_led.led_effect = (page_led.led_effect + dir + DEVCTL_LED_EFFECT_COUNT) % DEVCTL_LED_EFFECT_COUNT;
        break;
    }
    led_show_value(page_led.selected_row);
    led_page_apply();
}

static void led_edit_key(uint32_t key)
{
    switch (key) {
    case LV_KEY_ENTER:
    case LV_KEY_ESC:
        page_led.editing = false;
        printf("[NAV] led: unlock row %d\n", (int)page_led.selected_row);
        led_restyle();
        break;
    case LV_KEY_UP:
    case LV_KEY_LEFT:
        led_step(-1);
        break;
    case LV_KEY_DOWN:
    case LV_KEY_RIGHT:
        led_step(1);
        break;
    default:
        break;
    }
}

static void page_led_on_key(uint32_t key)
{
    if (page_led.editing) {
        led_edit_key(key);
        return;
    }
    switch (key) {
    case LV_KEY_ENTER:
        page_led.editing = true;
        printf("[NAV] led: lock row %d for editing\n", (int)page_led.selected_row);
        led_restyle();
        break;
    case LV_KEY_UP:
        if (page_led.selected_row > LED_ROW_SWITCH) {
            page_led.selected_row--;
            led_restyle();
        }
        break;
    case LV_KEY_DOWN:
        if (page_led.selected_row < LED_ROW_EFFECT) {
            page_led.selected_row++;
            led_restyle();
        }
        break;
    case LV_KEY_ESC:
        app_close_page();
        break;
    default:
        break;
    }
}

static void page_led_destroy()
{
    page_led.editing = false;
    page_led.panel = nullptr;
    page_led.edit_marker = nullptr;
    for (lv_obj_t *&row : page_led.rows)
        row = nullptr;
    for (gradient_label_t &label : page_led.labels)
        label.label = nullptr;
    for (gradient_label_t &label : page_led.values)
        label.label = nullptr;
}

static const menu_page_t PAGE_LED = {page_led_create, page_led_on_key, page_led_destroy};

const menu_page_t *page_led_get() { return &PAGE_LED; }
