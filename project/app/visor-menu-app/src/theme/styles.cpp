// The menu's shared styles, rebuilt whenever the fonts are chosen again.
#include "styles.h"

#include "fonts.h"
#include "ui_scale.h"

// Holds the shared LVGL styles in static storage and fills them from scaled sizes and the current
// medium font. A build copies pixel values and the font pointer as they are at that moment, so
// scale and font slots must be set first, and a change of either needs another build. Rebuilding
// works in place, so the address from styles() stays the same.
static struct {
    bool built;
    menu_styles_t s;
} styles_state;

// Both row styles take their shape, padding and text from here, so selecting a row changes its
// background without moving its text.
static void style_row(lv_style_t *st)
{
    lv_style_set_radius(st, ui_px(4));
    lv_style_set_pad_left(st, ui_px(16));
    lv_style_set_pad_right(st, ui_px(16));
    lv_style_set_pad_top(st, ui_px(10));
    lv_style_set_pad_bottom(st, ui_px(10));
    lv_style_set_text_color(st, lv_color_white());
    lv_style_set_text_font(st, fonts_slots().font_medium);
}

void styles_build()
{
    menu_styles_t &s = styles_state.s;
    // A style added to the struct must be listed here too, or it is neither initialised, reset nor
    // reported.
    lv_style_t *all[] = {&s.style_screen, &s.style_item, &s.style_item_selected, &s.style_slider_main,
                         &s.style_slider_indicator};
    for (lv_style_t *st : all) {
        // Resetting frees the properties of the previous build, which lv_style_init would merely
        // forget. The first build has nothing to free.
        if (styles_state.built)
            lv_style_reset(st);
        lv_style_init(st);
    }

    lv_style_set_bg_color(&s.style_screen, lv_color_hex(0x0F0F23));
    lv_style_set_bg_opa(&s.style_screen, 255);

    lv_style_set_bg_color(&s.style_item, lv_color_hex(0x868686));
    lv_style_set_bg_opa(&s.style_item, 76);
    style_row(&s.style_item);

    lv_style_set_bg_color(&s.style_item_selected, lv_color_hex(0x9C44B0));
    lv_style_set_bg_grad_color(&s.style_item_selected, lv_color_hex(0x2A1030));
    // Without a direction LVGL ignores the gradient colour.
    lv_style_set_bg_grad_dir(&s.style_item_selected, LV_GRAD_DIR_HOR);
    lv_style_set_bg_opa(&s.style_item_selected, 178);
    style_row(&s.style_item_selected);

    lv_style_set_bg_color(&s.style_slider_main, lv_color_hex(0x1E1E32));
    lv_style_set_bg_opa(&s.style_slider_main, 255);
    lv_style_set_radius(&s.style_slider_main, ui_px(4));
    lv_style_set_border_color(&s.style_slider_main, lv_color_hex(0x0099FF));
    lv_style_set_border_opa(&s.style_slider_main, 127);
    // The border stays one pixel at every scale, unlike the radius.
    lv_style_set_border_width(&s.style_slider_main, 1);

    lv_style_set_bg_color(&s.style_slider_indicator, lv_color_hex(0x009DFF));
    lv_style_set_bg_grad_color(&s.style_slider_indicator, lv_color_hex(0x00CCFF));
    lv_style_set_bg_grad_dir(&s.style_slider_indicator, LV_GRAD_DIR_HOR);
    lv_style_set_bg_opa(&s.style_slider_indicator, 255);
    lv_style_set_radius(&s.style_slider_indicator, ui_px(4));

    // Reported only after all styles are complete, so objects refresh from finished values.
    if (styles_state.built)
        for (lv_style_t *st : all)
            lv_obj_report_style_change(st);
    styles_state.built = true;
}

menu_styles_t *styles() { return &styles_state.s; }
