// The default theme (light): screen and card styles with radius, border, padding and
// gaps sized by the display's width class and dpi, applied to each new object by its
// class.
#include "lv_internal.h"

struct theme_styles_t {
    lv_style_t scr;
    lv_style_t card;
    lv_style_t btn;
    lv_style_t bg_color_primary;
    lv_style_t bg_color_primary_muted;
    lv_style_t circle;
    lv_style_t line;
    lv_style_t pad_small;
    lv_style_t disabled;
};

static struct {
    bool inited;
    lv_theme_t theme;
    theme_styles_t styles;
} th;


static void style_reset_init(lv_style_t *s)
{
    if(th.inited) lv_style_reset(s);
    else lv_style_init(s);
}

lv_theme_t *lv_theme_default_init(lv_disp_t *disp, lv_color_t color_primary, lv_color_t color_secondary, bool dark,
                                  const lv_font_t *font)
{
    lv_theme_t &t = th.theme;
    t.apply_cb = NULL;
    t.disp = disp;
    t.color_primary = color_primary;
    t.color_secondary = color_secondary;
    t.font_small = t.font_normal = t.font_large = font;
    t.flags = dark ? 1 : 0;

    lv_coord_t hor = lv_disp_get_hor_res(disp);
    enum { SMALL, MEDIUM, LARGE } size = hor <= 320 ? SMALL : hor <= 720 ? MEDIUM : LARGE;
    lv_coord_t pad_def = lv_disp_dpx(disp, size == LARGE ? 24 : size == MEDIUM ? 20 : 16);
    lv_coord_t pad_small = lv_disp_dpx(disp, size == LARGE ? 14 : size == MEDIUM ? 12 : 10);
    lv_coord_t radius = lv_disp_dpx(disp, size == LARGE ? 12 : size == MEDIUM ? 8 : 6);
    lv_coord_t border_w = lv_disp_dpx(disp, 2);
    lv_color_t color_scr = dark ? lv_color_hex(0x15171A) : lv_palette_lighten(LV_PALETTE_GREY, 4);
    lv_color_t color_card = dark ? lv_color_hex(0x282b30) : lv_color_white();
    lv_color_t color_text = dark ? lv_palette_lighten(LV_PALETTE_GREY, 5) : lv_palette_darken(LV_PALETTE_GREY, 4);
    lv_color_t color_grey = dark ? lv_color_hex(0x2f3237) : lv_palette_lighten(LV_PALETTE_GREY, 2);

    theme_styles_t &s = th.styles;
    style_reset_init(&s.scr);
    lv_style_set_bg_opa(&s.scr, LV_OPA_COVER);
    lv_style_set_bg_color(&s.scr, color_scr);
    lv_style_set_text_color(&s.scr, color_text);
    lv_style_set_text_font(&s.scr, font);
    lv_style_set_pad_row(&s.scr, pad_small);
    lv_style_set_pad_column(&s.scr, pad_small);

    style_reset_init(&s.card);
    lv_style_set_radius(&s.card, radius);
    lv_style_set_bg_opa(&s.card, LV_OPA_COVER);
    lv_style_set_bg_color(&s.card, color_card);
    lv_style_set_border_color(&s.card, color_grey);
    lv_style_set_border_width(&s.card, border_w);
    lv_style_set_border_post(&s.card, true);
    lv_style_set_text_color(&s.card, color_text);
    lv_style_set_pad_all(&s.card, pad_def);
    lv_style_set_pad_row(&s.card, pad_small);
    lv_style_set_pad_column(&s.card, pad_small);
    lv_style_set_line_color(&s.card, lv_palette_main(LV_PALETTE_GREY));
    lv_style_set_line_width(&s.card, lv_disp_dpx(disp, 1));

    style_reset_init(&s.btn);
    lv_style_set_radius(&s.btn, lv_disp_dpx(disp, size == LARGE ? 16 : size == MEDIUM ? 12 : 8));
    lv_style_set_bg_opa(&s.btn, LV_OPA_COVER);
    lv_style_set_bg_color(&s.btn, color_grey);
    lv_style_set_text_color(&s.btn, color_text);
    lv_style_set_pad_hor(&s.btn, pad_def);
    lv_style_set_pad_ver(&s.btn, pad_small);

    style_reset_init(&s.bg_color_primary);
    lv_style_set_bg_color(&s.bg_color_primary, color_primary);
    lv_style_set_text_color(&s.bg_color_primary, lv_color_white());
    lv_style_set_bg_opa(&s.bg_color_primary, LV_OPA_COVER);

    style_reset_init(&s.bg_color_primary_muted);
    lv_style_set_bg_color(&s.bg_color_primary_muted, color_primary);
    lv_style_set_text_color(&s.bg_color_primary_muted, color_primary);
    lv_style_set_bg_opa(&s.bg_color_primary_muted, LV_OPA_20);

    style_reset_init(&s.circle);
    lv_style_set_radius(&s.circle, LV_RADIUS_CIRCLE);

    style_reset_init(&s.line);
    lv_style_set_line_width(&s.line, 1);
    lv_style_set_line_color(&s.line, color_text);

    style_reset_init(&s.pad_small);
    lv_style_set_pad_all(&s.pad_small, pad_small);
    lv_style_set_pad_gap(&s.pad_small, pad_small);

    style_reset_init(&s.disabled);
    lv_style_set_bg_color(&s.disabled, lv_color_mix(lv_palette_main(LV_PALETTE_GREY), color_grey, 127));

    if(th.inited) lv_obj_report_style_change(NULL);
    th.inited = true;
    return &th.theme;
}

lv_theme_t *lv_theme_default_get(void) { return th.inited ? &th.theme : NULL; }
bool lv_theme_default_is_inited(void) { return th.inited; }

void _lv_theme_deinit(void)
{
    if(!th.inited) return;
    lv_style_t *all[] = {&th.styles.scr,    &th.styles.card,      &th.styles.btn,
                         &th.styles.bg_color_primary, &th.styles.bg_color_primary_muted, &th.styles.circle,
                         &th.styles.line,   &th.styles.pad_small, &th.styles.disabled};
    for(lv_style_t *s : all) lv_style_reset(s);
    th.inited = false;
}

lv_theme_t *lv_theme_get_from_obj(lv_obj_t *obj)
{
    lv_disp_t *d = obj ? lv_obj_get_disp(obj) : lv_disp_get_default();
    return d ? d->theme : NULL;
}

const lv_font_t *lv_theme_get_font_normal(lv_obj_t *obj)
{
    lv_theme_t *t = lv_theme_get_from_obj(obj);
    return t ? t->font_normal : LV_FONT_DEFAULT;
}

lv_color_t lv_theme_get_color_primary(lv_obj_t *obj)
{
    lv_theme_t *t = lv_theme_get_from_obj(obj);
    return t ? t->color_primary : lv_palette_main(LV_PALETTE_BLUE);
}

void lv_theme_apply(lv_obj_t *obj)
{
    if(!th.inited) return;
    theme_styles_t &s = th.styles;
    if(obj->parent == NULL) {
        lv_obj_add_style(obj, &s.scr, 0);
        return;
    }
    if(obj->class_p == &lv_obj_class) {
        lv_obj_add_style(obj, &s.card, 0);
    }
    else if(obj->class_p == &lv_btn_class) {
        lv_obj_add_style(obj, &s.btn, 0);
        lv_obj_add_style(obj, &s.bg_color_primary, 0);
        lv_obj_add_style(obj, &s.disabled, LV_STATE_DISABLED);
    }
    else if(obj->class_p == &lv_bar_class) {
        lv_obj_add_style(obj, &s.bg_color_primary_muted, 0);
        lv_obj_add_style(obj, &s.circle, 0);
        lv_obj_add_style(obj, &s.bg_color_primary, LV_PART_INDICATOR);
        lv_obj_add_style(obj, &s.circle, LV_PART_INDICATOR);
    }
    else if(obj->class_p == &lv_line_class) {
        lv_obj_add_style(obj, &s.line, 0);
    }
    else if(obj->class_p == &lv_textarea_class) {
        lv_obj_add_style(obj, &s.card, 0);
        lv_obj_add_style(obj, &s.pad_small, 0);
    }
}
