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

struct builtin_spec_t;
bool _lv_builtin_glyph_dsc(const lv_font_t *font, lv_font_glyph_dsc_t *out, uint32_t letter, uint32_t next);
const uint8_t *_lv_builtin_glyph_bitmap(const lv_font_t *font, uint32_t letter);

// Built-in sizes: line heights and base lines of the Montserrat fonts they stand for.
#define BUILTIN_FONT(px, line_h, base)                                                                                 \
    extern builtin_spec_t _lv_builtin_spec_##px;                                                                       \
    const lv_font_t lv_font_montserrat_##px = {_lv_builtin_glyph_dsc, _lv_builtin_glyph_bitmap, line_h, base, 0, -1, 1, \
                                               NULL, NULL, &_lv_builtin_spec_##px};
BUILTIN_FONT(12, 15, 3)
BUILTIN_FONT(14, 16, 3)
BUILTIN_FONT(16, 18, 3)
BUILTIN_FONT(18, 21, 4)
BUILTIN_FONT(20, 22, 4)
BUILTIN_FONT(22, 24, 4)
BUILTIN_FONT(24, 27, 5)
BUILTIN_FONT(28, 30, 5)
BUILTIN_FONT(32, 35, 6)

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
