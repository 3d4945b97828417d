// The gradient label: its draw hook splits the content area into at most 16 bands and
// draws the whole text clipped to each band in that band's colour.
#include "gradient_label.h"

// Paints a label's text with a vertical colour gradient from inside LVGL's draw event. Creation
// hides the label's own text and registers the draw handler with the holder as its user data. The
// handler reads text, font, spacing and holder again on each draw, so it keeps no copy that could
// go stale.
#define GRADIENT_MAX_BANDS 16

int gradient_label_band_count(lv_coord_t height)
{
    // Below 16 rows each row is its own band, so no band is empty.
    return height < GRADIENT_MAX_BANDS ? (int)height : GRADIENT_MAX_BANDS;
}

lv_color_t gradient_label_band_color(int i, int n)
{
    // The divisor is at least 1, so a single band does not divide by zero. With 16 bands, band 5
    // gives 5 * 255 / 15 = 85 and band 15 gives 255, pure white.
    int m = i * 255 / (n - 1 > 1 ? n - 1 : 1);
    return lv_color_mix(lv_color_white(), lv_color_make(192, 112, 224), (uint8_t)m);
}

lv_obj_t *gradient_label_create(gradient_label_t *holder, lv_obj_t *parent, const char *text, const lv_font_t *font,
                                lv_align_t align, lv_coord_t x_ofs, lv_coord_t y_ofs)
{
    holder->plain = false;
    holder->opa = 255;
    holder->label = lv_label_create(parent);
    lv_label_set_text(holder->label, text);
    lv_obj_set_style_text_font(holder->label, font, 0);
    // The label still measures and lays out its text; only its own painting disappears.
    lv_obj_set_style_text_opa(holder->label, LV_OPA_TRANSP, 0);
    lv_obj_align(holder->label, align, x_ofs, y_ofs);
    lv_obj_add_event_cb(holder->label, gradient_label_draw_cb, LV_EVENT_DRAW_MAIN_END, holder);
    return holder->label;
}

void gradient_label_draw_cb(lv_event_t *e)
{
    lv_obj_t *label = lv_event_get_target(e);
    const gradient_label_t *holder = (const gradient_label_t *)lv_event_get_user_data(e);
    lv_draw_ctx_t *ctx = lv_event_get_draw_ctx(e);
    const char *text = lv_label_get_text(label);
    if (!ctx || !holder || !text || !text[0])
        return;
    lv_area_t content;
    lv_obj_get_content_coords(label, &content);
    lv_coord_t height = lv_area_get_height(&content);
    if (height <= 0)
        return;

    lv_draw_label_dsc_t dsc;
    lv_draw_label_dsc_init(&dsc);
    dsc.font = lv_obj_get_style_text_font(label, LV_PART_MAIN);
    dsc.letter_space = lv_obj_get_style_text_letter_space(label, LV_PART_MAIN);
    dsc.line_space = lv_obj_get_style_text_line_space(label, LV_PART_MAIN);
    dsc.align = lv_obj_get_style_text_align(label, LV_PART_MAIN);
    // The opacity comes from the holder because the label's text style is transparent.
    dsc.opa = holder->opa ? holder->opa : 255;

    if (holder->plain) {
        dsc.color = lv_color_white();
        lv_draw_label(ctx, &dsc, &content, text, nullptr);
        return;
    }
    const lv_area_t *saved_clip = ctx->clip_area;
    int n = gradient_label_band_count(height);
    for (int i = 0; i < n; i++) {
        lv_area_t band = content;
        // Each band ends one row before the next begins. For height 40 and 16 bands, band 0 covers
        // rows 0 to 1 and band 1 rows 2 to 4.
        band.y1 = content.y1 + i * height / n;
        band.y2 = i == n - 1 ? content.y2 : content.y1 + (i + 1) * height / n - 1;
        lv_area_t clip;
        // Cutting the band with the clip LVGL set keeps the drawing inside the area being redrawn;
        // bands outside it are skipped.
        if (!_lv_area_intersect(&clip, &band, saved_clip))
            continue;
        ctx->clip_area = &clip;
        dsc.color = gradient_label_band_color(i, n);
        // The full content area is passed for each band, so the glyphs stay in place and only the
        // visible strip changes.
        lv_draw_label(ctx, &dsc, &content, text, nullptr);
    }
    // clip lives only inside the loop, so the context must not keep pointing at it.
    ctx->clip_area = saved_clip;
}
