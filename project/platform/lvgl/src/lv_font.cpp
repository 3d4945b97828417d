// Font queries through the font's own callbacks, and the built-in Montserrat sizes
// with their line heights and base lines.
#include "lv_internal.h"

bool lv_font_get_glyph_dsc(const lv_font_t *font, lv_font_glyph_dsc_t *dsc_out, uint32_t letter,
                           uint32_t letter_next)
{
    for(const lv_font_t *f = font; f; f = f->fallback) {
        if(f->get_glyph_dsc && f->get_glyph_dsc(f, dsc_out, letter, letter_next)) return true;
    }
    *dsc_out = lv_font_glyph_dsc_t{};
    return false;
}

const uint8_t *lv_font_get_glyph_bitmap(const lv_font_t *font, uint32_t letter)
{
    return font->get_glyph_bitmap ? font->get_glyph_bitmap(font, letter) : NULL;
}

uint16_t lv_font_get_glyph_width(const lv_font_t *font, uint32_t letter, uint32_t letter_next)
{
    lv_font_glyph_dsc_t g;
    lv_font_get_glyph_dsc(font, &g, letter, letter_next);
    return g.adv_w;
}

const lv_font_t *lv_font_default(void) { return LV_FONT_DEFAULT; }

#define BUILTIN_FONT(name, line_h, base)                                                                               \
    const lv_font_t name = {NULL, NULL, line_h, base, 0, -1, 1, NULL, NULL, NULL};
BUILTIN_FONT(lv_font_montserrat_12, 15, 3)
BUILTIN_FONT(lv_font_montserrat_14, 16, 3)
BUILTIN_FONT(lv_font_montserrat_16, 18, 3)
BUILTIN_FONT(lv_font_montserrat_18, 21, 4)
BUILTIN_FONT(lv_font_montserrat_20, 22, 4)
BUILTIN_FONT(lv_font_montserrat_22, 24, 4)
BUILTIN_FONT(lv_font_montserrat_24, 27, 5)
BUILTIN_FONT(lv_font_montserrat_28, 30, 5)
BUILTIN_FONT(lv_font_montserrat_32, 35, 6)

const char *_lv_font_name(const lv_font_t *font)
{
    static const struct {
        const lv_font_t *font;
        const char *name;
    } builtin[] = {{&lv_font_montserrat_12, "montserrat_12"}, {&lv_font_montserrat_14, "montserrat_14"},
                   {&lv_font_montserrat_16, "montserrat_16"}, {&lv_font_montserrat_18, "montserrat_18"},
                   {&lv_font_montserrat_20, "montserrat_20"}, {&lv_font_montserrat_22, "montserrat_22"},
                   {&lv_font_montserrat_24, "montserrat_24"}, {&lv_font_montserrat_28, "montserrat_28"},
                   {&lv_font_montserrat_32, "montserrat_32"}};
    for(const auto &b : builtin)
        if(b.font == font) return b.name;
    return NULL;
}
