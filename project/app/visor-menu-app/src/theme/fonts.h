// Menu fonts: one TrueType file loaded through FreeType at six pixel sizes, and the six
// font slots chosen from them by the font tier and the current language's script.
#pragma once
#include "lvgl.h"

#define FONTS_DIR "/oem/usr/share/fonts"
#define FONTS_FILE "font_all.ttf"

struct font_slots_t {
    const lv_font_t *font_title;
    const lv_font_t *font_large;
    const lv_font_t *font_medium;
    const lv_font_t *font_small;
    const lv_font_t *font_caption;
    const lv_font_t *font_huge;
};

// Pixel sizes of the six slots for a tier (0..2) and script.
struct font_sizes_t {
    int title, large, medium, small, caption, huge;
};
font_sizes_t fonts_slot_sizes(int tier, bool latin);

// Loads FONTS_DIR/FONTS_FILE at every size, once per run (later calls do nothing).
void fonts_load();
// The same from another folder (tests).
void fonts_load_from(const char *dir);
// Forgets the loaded faces and points every slot at the built-in font; lv_deinit frees the
// faces, so a run that restarts LVGL (tests) calls this first and loads again afterwards.
void fonts_forget();
// Fills the slots for tier and the current language's script; a size that did not load
// is the built-in default font.
void fonts_select(int tier);
const font_slots_t &fonts_slots();
