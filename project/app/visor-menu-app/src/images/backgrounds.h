// The menu's background layers: layer 1, the wallpaper (the installed picture for the
// panel's resolution, the wearer's custom picture, or a solid colour), and layer 2, the
// border frame behind the menu; and the custom wallpaper file with its decoded picture.
#pragma once
#include <cstddef>

#include "lvgl.h"

#define BG_ASSET_DIR "/oem/usr/share/visor-menu-app"
#define BG_CUSTOM_DIR "/userdata"
#define BG_CUSTOM_NAME "custom_bg"
#define BG_SOLID_COLOR 0x1A1A2E

// 1 when /userdata/custom_bg.{png,jpg,jpeg} exists (the first of these extensions; its
// path into buf when one is given), else 0.
int custom_bg_find(char *buf, size_t size);
int custom_bg_exists();
// Decodes the custom wallpaper to the screen size; a failure keeps the picture held
// before. 0 or -1.
int custom_bg_decode();

// Layer 1 on screen, unless it exists (program start).
void bg_create_wallpaper_only(lv_obj_t *screen);
// Layer 1 when missing and layer 2 (first entry into the menu); returns layer 2.
lv_obj_t *bg_create_layers(lv_obj_t *screen);
lv_obj_t *bg_border_layer();
lv_obj_t *bg_wallpaper_layer();
// Makes layer 1 follow the wallpaper_custom setting; 0 or -1 (layer 1 unchanged).
int apply_custom();
// Forgets both layers and frees the held picture, for a new screen after lv_deinit
// (tests).
void bg_reset();
