// Themes: the default theme that gives new objects their look (screen, card, button,
// bar, line and text-area styles sized by the display's resolution and dpi).
#pragma once
#include "lv_hal.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _lv_theme_t lv_theme_t;
typedef void (*lv_theme_apply_cb_t)(lv_theme_t *, lv_obj_t *);

struct _lv_theme_t {
    lv_theme_apply_cb_t apply_cb;
    lv_disp_t *disp;
    lv_color_t color_primary;
    lv_color_t color_secondary;
    const lv_font_t *font_small;
    const lv_font_t *font_normal;
    const lv_font_t *font_large;
    uint32_t flags; // 1: dark
};

lv_theme_t *lv_theme_default_init(lv_disp_t *disp, lv_color_t color_primary, lv_color_t color_secondary, bool dark,
                                  const lv_font_t *font);
lv_theme_t *lv_theme_default_get(void);
bool lv_theme_default_is_inited(void);
lv_theme_t *lv_theme_get_from_obj(lv_obj_t *obj);
void lv_theme_apply(lv_obj_t *obj);
const lv_font_t *lv_theme_get_font_normal(lv_obj_t *obj);
lv_color_t lv_theme_get_color_primary(lv_obj_t *obj);

#ifdef __cplusplus
}
#endif
