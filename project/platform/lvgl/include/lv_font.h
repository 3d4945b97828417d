// Fonts: the font record the renderer and the labels measure with, the built-in
// Montserrat sizes (backed by a system font through FreeType) and the FreeType adapter.
#pragma once
#include "lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint16_t adv_w; // advance in pixels
    uint16_t box_w;
    uint16_t box_h;
    int16_t ofs_x;
    int16_t ofs_y; // bottom of the box above the base line
    uint8_t bpp;
    uint8_t is_placeholder : 1;
} lv_font_glyph_dsc_t;

struct _lv_font_t {
    bool (*get_glyph_dsc)(const struct _lv_font_t *, lv_font_glyph_dsc_t *, uint32_t letter, uint32_t letter_next);
    // 8-bit coverage, box_w x box_h, of the glyph last described.
    const uint8_t *(*get_glyph_bitmap)(const struct _lv_font_t *, uint32_t letter);
    lv_coord_t line_height;
    lv_coord_t base_line; // from the bottom of the line
    uint8_t subpx : 2;
    int8_t underline_position;
    int8_t underline_thickness;
    const void *dsc;
    const struct _lv_font_t *fallback;
    void *user_data;
};
typedef struct _lv_font_t lv_font_t;

static inline lv_coord_t lv_font_get_line_height(const lv_font_t *font) { return font->line_height; }
bool lv_font_get_glyph_dsc(const lv_font_t *font, lv_font_glyph_dsc_t *dsc_out, uint32_t letter,
                           uint32_t letter_next);
const uint8_t *lv_font_get_glyph_bitmap(const lv_font_t *font, uint32_t letter);
uint16_t lv_font_get_glyph_width(const lv_font_t *font, uint32_t letter, uint32_t letter_next);
const lv_font_t *lv_font_default(void);

#define LV_FONT_DECLARE(font_name) extern const lv_font_t font_name;
LV_FONT_DECLARE(lv_font_montserrat_12)
LV_FONT_DECLARE(lv_font_montserrat_14)
LV_FONT_DECLARE(lv_font_montserrat_16)
LV_FONT_DECLARE(lv_font_montserrat_18)
LV_FONT_DECLARE(lv_font_montserrat_20)
LV_FONT_DECLARE(lv_font_montserrat_22)
LV_FONT_DECLARE(lv_font_montserrat_24)
LV_FONT_DECLARE(lv_font_montserrat_28)
LV_FONT_DECLARE(lv_font_montserrat_32)

#ifdef __cplusplus
}
#endif
