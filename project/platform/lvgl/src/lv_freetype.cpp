// FreeType fonts: lv_ft_font_init makes a font of a file (or memory) at a pixel size;
// the built-in Montserrat sizes are backed by Montserrat Medium (docs/fonts.md) with
// DejaVu Sans and a CJK font behind it. Each font keeps a bounded cache of rendered
// 8-bit glyphs.
#include <cstdio>
#include <ft2build.h>
#include <list>
#include <unordered_map>
#include FT_FREETYPE_H

#include "lv_internal.h"

// The built-in sizes' faces, tried in this order for each letter: Montserrat Medium's
// Latin and Cyrillic subsets (installed by scripts/setup; absent, DejaVu Sans takes
// their letters), DejaVu Sans, then the CJK font.
#ifndef LV_MONTSERRAT_DIR
#define LV_MONTSERRAT_DIR ""
#endif
static const char *const BUILTIN_FACES[] = {
    LV_MONTSERRAT_DIR "/montserrat-latin-500-normal.woff2",
    LV_MONTSERRAT_DIR "/montserrat-cyrillic-500-normal.woff2",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
};

struct glyph_t {
    lv_font_glyph_dsc_t dsc;
    std::vector<uint8_t> bitmap;
};

// One sized face with its glyph cache; the font record's dsc points here.
struct ft_font_t {
    FT_Face face;
    ft_font_t *fallback; // for letters the face lacks (built-in fonts only)
    std::unordered_map<uint32_t, glyph_t> glyphs;
    size_t cached_bytes;
    const glyph_t *ascii[128]; // the cached ASCII glyphs, found without hashing
};

struct builtin_spec_t {
    uint16_t px;
    ft_font_t *ft; // opened on first use
    bool failed;
};

static struct {
    FT_Library lib;
    bool inited;
    size_t max_cache_bytes = 256 * 1024;
    std::list<ft_font_t> fonts;
    std::list<lv_font_t> made; // fonts made by lv_ft_font_init
} ft;

static bool lib_up(void)
{
    if(ft.inited) return true;
    if(FT_Init_FreeType(&ft.lib) != 0) {
        LV_LOG_ERROR("FreeType init failed");
        return false;
    }
    ft.inited = true;
    return true;
}

bool lv_freetype_init(uint16_t max_faces, uint16_t max_sizes, uint32_t max_bytes)
{
    (void)max_faces;
    (void)max_sizes;
    if(max_bytes > ft.max_cache_bytes) ft.max_cache_bytes = max_bytes;
    return lib_up();
}

static ft_font_t *open_face(const char *file, const void *mem, size_t mem_size, uint16_t px)
{
    if(!lib_up()) return NULL;
    FT_Face face;
    FT_Error err = mem ? FT_New_Memory_Face(ft.lib, (const FT_Byte *)mem, (FT_Long)mem_size, 0, &face)
                       : FT_New_Face(ft.lib, file, 0, &face);
    if(err) {
        LV_LOG_WARN("FreeType: cannot open font %s (error %d)", file ? file : "in memory", err);
        return NULL;
    }
    if(FT_Set_Pixel_Sizes(face, 0, px) != 0) {
        FT_Done_Face(face);
        return NULL;
    }
    ft.fonts.push_back(ft_font_t{face, NULL, {}, 0, {}});
    return &ft.fonts.back();
}

static const glyph_t *load_glyph(ft_font_t *f, uint32_t letter)
{
    if(letter < 128 && f->ascii[letter]) return f->ascii[letter];
    auto it = f->glyphs.find(letter);
    if(it != f->glyphs.end()) return &it->second;
    FT_UInt index = FT_Get_Char_Index(f->face, letter);
    if(index == 0) return NULL;
    if(FT_Load_Glyph(f->face, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL) != 0) return NULL;
    if(FT_Render_Glyph(f->face->glyph, FT_RENDER_MODE_NORMAL) != 0) return NULL;
    FT_GlyphSlot slot = f->face->glyph;
    if(f->cached_bytes > ft.max_cache_bytes) {
        f->glyphs.clear();
        f->cached_bytes = 0;
        for(const glyph_t *&a : f->ascii) a = NULL;
    }
    glyph_t g;
    g.dsc = lv_font_glyph_dsc_t{};
    g.dsc.adv_w = (uint16_t)((slot->advance.x + 32) >> 6);
    g.dsc.box_w = (uint16_t)slot->bitmap.width;
    g.dsc.box_h = (uint16_t)slot->bitmap.rows;
    g.dsc.ofs_x = (int16_t)slot->bitmap_left;
    g.dsc.ofs_y = (int16_t)(slot->bitmap_top - (int)slot->bitmap.rows);
    g.dsc.bpp = 8;
    g.bitmap.resize((size_t)g.dsc.box_w * g.dsc.box_h);
    for(unsigned y = 0; y < slot->bitmap.rows; y++)
        for(unsigned x = 0; x < slot->bitmap.width; x++)
            g.bitmap[y * g.dsc.box_w + x] = slot->bitmap.buffer[y * slot->bitmap.pitch + x];
    f->cached_bytes += g.bitmap.size() + sizeof(glyph_t);
    const glyph_t *cached = &f->glyphs.emplace(letter, std::move(g)).first->second;
    if(letter < 128) f->ascii[letter] = cached;
    return cached;
}

static bool glyph_dsc_of(ft_font_t *f, lv_font_glyph_dsc_t *out, uint32_t letter)
{
    for(ft_font_t *cur = f; cur; cur = cur->fallback) {
        const glyph_t *g = load_glyph(cur, letter);
        if(g) {
            *out = g->dsc;
            return true;
        }
    }
    return false;
}

static const uint8_t *bitmap_of(ft_font_t *f, uint32_t letter)
{
    if(letter == '\t') letter = ' ';
    for(ft_font_t *cur = f; cur; cur = cur->fallback) {
        const glyph_t *g = load_glyph(cur, letter);
        if(g) return g->bitmap.data();
    }
    return NULL;
}

static bool ft_get_glyph_dsc(const lv_font_t *font, lv_font_glyph_dsc_t *out, uint32_t letter, uint32_t next)
{
    (void)next;
    if(letter == '\t') letter = ' ';
    return glyph_dsc_of((ft_font_t *)font->dsc, out, letter);
}

static const uint8_t *ft_get_glyph_bitmap(const lv_font_t *font, uint32_t letter)
{
    return bitmap_of((ft_font_t *)font->dsc, letter);
}

bool lv_ft_font_init(lv_ft_info_t *info)
{
    info->font = NULL;
    if(info->weight == 0 || (!info->name && !info->mem)) return false;
    ft_font_t *f = open_face(info->mem ? NULL : info->name, info->mem, info->mem_size, info->weight);
    if(!f) return false;
    lv_font_t font = {};
    font.get_glyph_dsc = ft_get_glyph_dsc;
    font.get_glyph_bitmap = ft_get_glyph_bitmap;
    font.line_height = (lv_coord_t)(f->face->size->metrics.height >> 6);
    font.base_line = (lv_coord_t)(-(f->face->size->metrics.descender >> 6));
    font.underline_position = (int8_t)(f->face->underline_position >> 6);
    font.underline_thickness = (int8_t)LV_MAX(1, f->face->underline_thickness >> 6);
    font.dsc = f;
    ft.made.push_back(font);
    info->font = &ft.made.back();
    return true;
}

void lv_ft_font_destroy(lv_font_t *font)
{
    if(!font) return;
    for(auto it = ft.made.begin(); it != ft.made.end(); ++it) {
        if(&*it != font) continue;
        ft_font_t *f = (ft_font_t *)font->dsc;
        for(auto fi = ft.fonts.begin(); fi != ft.fonts.end(); ++fi) {
            if(&*fi == f) {
                FT_Done_Face(fi->face);
                ft.fonts.erase(fi);
                break;
            }
        }
        ft.made.erase(it);
        return;
    }
}

static bool file_exists(const char *path)
{
    FILE *f = fopen(path, "rb");
    if(f) fclose(f);
    return f != NULL;
}

// The faces at the size that open, chained one behind the other (a missing file is
// skipped without a warning: Montserrat is optional).
static ft_font_t *open_builtin(uint16_t px)
{
    ft_font_t *first = NULL, *last = NULL;
    for(const char *file : BUILTIN_FACES) {
        if(!file_exists(file)) continue;
        ft_font_t *f = open_face(file, NULL, 0, px);
        if(!f) continue;
        if(last) last->fallback = f;
        else first = f;
        last = f;
    }
    return first;
}

// Built-in sizes: the chain of faces at the size.
bool _lv_builtin_glyph_dsc(const lv_font_t *font, lv_font_glyph_dsc_t *out, uint32_t letter, uint32_t next)
{
    (void)next;
    builtin_spec_t *spec = (builtin_spec_t *)font->user_data;
    if(!spec->ft && !spec->failed) {
        spec->ft = open_builtin(spec->px);
        spec->failed = spec->ft == NULL;
    }
    if(!spec->ft) return false;
    if(letter == '\t') letter = ' ';
    return glyph_dsc_of(spec->ft, out, letter);
}

const uint8_t *_lv_builtin_glyph_bitmap(const lv_font_t *font, uint32_t letter)
{
    builtin_spec_t *spec = (builtin_spec_t *)font->user_data;
    return spec->ft ? bitmap_of(spec->ft, letter) : NULL;
}

#define BUILTIN_SPEC(px) builtin_spec_t _lv_builtin_spec_##px = {px, NULL, false};
BUILTIN_SPEC(12)
BUILTIN_SPEC(14)
BUILTIN_SPEC(16)
BUILTIN_SPEC(18)
BUILTIN_SPEC(20)
BUILTIN_SPEC(22)
BUILTIN_SPEC(24)
BUILTIN_SPEC(28)
BUILTIN_SPEC(32)

bool lv_test_montserrat_installed(void) { return file_exists(BUILTIN_FACES[0]); }

const char *lv_test_builtin_family(void)
{
    lv_font_glyph_dsc_t g;
    _lv_builtin_glyph_dsc(&lv_font_montserrat_14, &g, 'A', 0);
    const ft_font_t *f = _lv_builtin_spec_14.ft;
    return f && f->face->family_name ? f->face->family_name : "";
}

void lv_freetype_destroy(void)
{
    builtin_spec_t *specs[] = {&_lv_builtin_spec_12, &_lv_builtin_spec_14, &_lv_builtin_spec_16,
                               &_lv_builtin_spec_18, &_lv_builtin_spec_20, &_lv_builtin_spec_22,
                               &_lv_builtin_spec_24, &_lv_builtin_spec_28, &_lv_builtin_spec_32};
    for(builtin_spec_t *s : specs) {
        s->ft = NULL;
        s->failed = false;
    }
    for(ft_font_t &f : ft.fonts) FT_Done_Face(f.face);
    ft.fonts.clear();
    ft.made.clear();
    if(ft.inited) FT_Done_FreeType(ft.lib);
    ft.inited = false;
}
