// Menu fonts: FreeType faces of the one font file at 28, 32, 38, 44, 52 and 160 pixels,
// loaded once, and the slot table by tier and script.
#include "fonts.h"

#include <cstdio>

#include "lang.h"

// Loads one face per pixel size from a single font file and hands them out as six named slots.
// Each index of FONT_SIZES belongs to the same index of by_size. Loading comes first, then
// fonts_select maps tier and script to sizes and sizes to faces; until then the slots hold LVGL's
// default font. Code that copied a slot's pointer, as the shared styles do, must be built again
// after a new selection.
static const int FONT_SIZES[] = {28, 32, 38, 44, 52, 160};
#define FONT_SIZE_COUNT ((int)(sizeof(FONT_SIZES) / sizeof(FONT_SIZES[0])))

// Rows: tier 0 latin, tier 0 other, tier 1 latin, ...
static const font_sizes_t FONT_TABLE[6] = {
    {32, 32, 28, 28, 28, 52},  {38, 38, 32, 28, 28, 52},  {38, 32, 28, 28, 28, 160},
    {44, 38, 32, 28, 28, 160}, {44, 38, 32, 28, 28, 160}, {52, 44, 38, 32, 28, 160},
};

static struct {
    bool loaded;
    lv_font_t *by_size[FONT_SIZE_COUNT]; // nullptr: that size failed
    font_slots_t slots;
} fonts = {false, {}, {LV_FONT_DEFAULT, LV_FONT_DEFAULT, LV_FONT_DEFAULT, LV_FONT_DEFAULT, LV_FONT_DEFAULT,
                       LV_FONT_DEFAULT}};

font_sizes_t fonts_slot_sizes(int tier, bool latin)
{
    if (tier < 0)
        tier = 0;
    if (tier > 2)
        tier = 2;
    // Each tier has two rows: tier 1 with a script other than latin reads row 1 * 2 + 1 = 3, whose
    // title is 44 pixels.
    return FONT_TABLE[tier * 2 + (latin ? 0 : 1)];
}

void fonts_load_from(const char *dir)
{
    if (fonts.loaded)
        return;
    // Set before the work, so a failed load is not tried again until fonts_forget.
    fonts.loaded = true;
    lv_freetype_init(64, 64, 16384);
    char path[256];
    snprintf(path, sizeof(path), "%s/%s", dir, FONTS_FILE);
    printf("[FONT] loading from %s\n", dir);
    for (int i = 0; i < FONT_SIZE_COUNT; i++) {
        lv_ft_info_t info = {};
        info.name = path;
        // In this structure weight is the font's pixel size, not its boldness.
        info.weight = (uint16_t)FONT_SIZES[i];
        info.style = FT_FONT_STYLE_NORMAL;
        // A size that fails leaves its entry nullptr and the loop goes on, so the other sizes stay
        // usable.
        if (lv_ft_font_init(&info) && info.font) {
            fonts.by_size[i] = info.font;
            printf("[FONT] size %d: font=%p\n", FONT_SIZES[i], (void *)info.font);
        } else {
            printf("[FONT] WARN: failed to load %s @%d\n", path, FONT_SIZES[i]);
        }
    }
}

void fonts_load() { fonts_load_from(FONTS_DIR); }

// Only drops the pointers and destroys no face. The slots are reset too, since they hold copies of
// the same pointers.
void fonts_forget()
{
    fonts.loaded = false;
    for (lv_font_t *&f : fonts.by_size)
        f = nullptr;
    fonts.slots = {LV_FONT_DEFAULT, LV_FONT_DEFAULT, LV_FONT_DEFAULT,
                   LV_FONT_DEFAULT, LV_FONT_DEFAULT, LV_FONT_DEFAULT};
}

// Wants an exact size; there is no step to the nearest loaded one.
static const lv_font_t *font_of_size(int size)
{
    for (int i = 0; i < FONT_SIZE_COUNT; i++)
        if (FONT_SIZES[i] == size && fonts.by_size[i])
            return fonts.by_size[i];
    return LV_FONT_DEFAULT;
}

void fonts_select(int tier)
{
    // The language is read at the time of the call, so a change of script needs another selection.
    bool latin = lang_is_latin(lang_get());
    font_sizes_t s = fonts_slot_sizes(tier, latin);
    font_slots_t &f = fonts.slots;
    f.font_title = font_of_size(s.title);
    f.font_large = font_of_size(s.large);
    f.font_medium = font_of_size(s.medium);
    f.font_small = font_of_size(s.small);
    f.font_caption = font_of_size(s.caption);
    f.font_huge = font_of_size(s.huge);
    printf("[FONT] select tier=%d latin=%d  title=%p large=%p medium=%p small=%p\n", tier, latin ? 1 : 0,
           (const void *)f.font_title, (const void *)f.font_large, (const void *)f.font_medium,
           (const void *)f.font_small);
}

const font_slots_t &fonts_slots() { return fonts.slots; }
