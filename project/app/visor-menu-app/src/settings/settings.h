// Menu settings: the wearer's choices in one record, loaded once from
// /userdata/visor_menu_settings.json and written whole from the fixed template after
// every change (to a temporary file, synced, then renamed into place).
#pragma once
#include <cstdint>
#include <string>

#include "settings_reader.h"

#define SETTINGS_FILENAME_MAX 127

// Fields named as the keys, in the file's order.
struct menu_settings_t {
    int32_t channel;      // 0..18
    bool auto_channel;
    int32_t power;        // 0 Auto, 1 Low, 2 High
    bool osd_latency;
    bool osd_distance;
    int32_t mode_3d;      // 0 off, 1 side by side, 2 top-bottom
    int32_t record_codec; // 0 H.264, 1 H.265
    int32_t duration;     // segment index 0..4 = 10, 15, 20, 30, 60 minutes
    bool auto_record;
    int32_t brightness;   // backlight percent, 10..100 after a load
    int32_t language;     // 0..10
    int32_t led_color;    // 0..5
    int32_t led_effect;   // 0..3
    bool led_enabled;
    bool remote_enabled;
    bool wallpaper_custom;
    char wallpaper_filename[SETTINGS_FILENAME_MAX + 1];
};

// Loads the file once per run (later calls return at once); an unusable file is replaced
// by the defaults.
void settings_load();
const menu_settings_t *settings_get();
menu_settings_t *settings_get_mutable();
// Writes the whole file; 0, or -1 with the old file left as it was.
int settings_save();
// Every field to its default, then saved; the save's result.
int settings_reset_defaults();
// record_codec 0, duration 3, auto_record false, then saved; the save's result.
int settings_reset_recording();

// The record's defaults.
void settings_defaults(menu_settings_t *s);
// The file's text for s, from the template.
std::string settings_format(const menu_settings_t *s);
// Applies the keys found in text over s (missing keys keep their value); clamps brightness.
void settings_parse(const char *text, menu_settings_t *s);
