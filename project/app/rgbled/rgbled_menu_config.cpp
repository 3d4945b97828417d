// vq_rgbled's reading of the menu's LED settings once at start: led_color picks the
// fill colour, led_effect the effect, and led_enabled false blacks the fill out.
#include "devctl_client.h"
#include "rgbled.h"
#include "settings_reader.h"

#include <cstdlib>
#include <cstring>
#include <syslog.h>

#define RGBLED_SETTINGS_MAX 1023

int json_get_int(const char *text, const char *key, int *value)
{
    const char *p = settings_find_value(text, key);
    if (!p || !(*p == '-' || (*p >= '0' && *p <= '9')))
        return -1;
    *value = (int)strtol(p, nullptr, 10);
    return 0;
}

void rgbled_apply_menu_config(const std::string &text)
{
    int v;
    rgbled_state_lock();
    rgbled_state_t *s = rgbled_state_locked();
    if (json_get_int(text.c_str(), "led_color", &v) == 0) {
        if (v >= 0 && v < DEVCTL_LED_COLOR_COUNT) {
            for (int c = 0; c < 3; c++)
                s->fill[c] = led_color_table[v][c];
            s->is_default = 0;
            syslog(LOG_INFO, "[RGB] menu config: led_color=%d -> fill (%d,%d,%d)", v, s->fill[0], s->fill[1], s->fill[2]);
        } else {
            syslog(LOG_WARNING, "[RGB] menu config: led_color=%d out of range [0,%d), keeping default (%d,%d,%d)", v, DEVCTL_LED_COLOR_COUNT,
                   s->fill[0], s->fill[1], s->fill[2]);
        }
    }
    if (json_get_int(text.c_str(), "led_effect", &v) == 0) {
        if (v >= 0 && v < DEVCTL_LED_EFFECT_COUNT) {
            s->effect = led_effect_map[v];
            syslog(LOG_INFO, "[RGB] menu config: led_effect=%d -> rgbled_effect_t=%d", v, s->effect);
        } else {
            syslog(LOG_WARNING, "[RGB] menu config: led_effect=%d out of range [0,%d), keeping default %d", v, DEVCTL_LED_EFFECT_COUNT,
                   s->effect);
        }
    }
    if (!settings_get_bool(text.c_str(), "led_enabled", true)) {
        s->fill[0] = s->fill[1] = s->fill[2] = 0;
        s->is_default = 0;
        s->effect = RGBLED_EFFECT_STATIC;
        syslog(LOG_INFO, "[RGB] menu config: led_enabled=false -> fill blacked out");
    }
    rgbled_state_unlock();
}

void rgbled_read_menu_config()
{
    std::string text;
    if (settings_read_text(text, RGBLED_SETTINGS_MAX) < 0) {
        rgbled_state_t s = rgbled_state_copy();
        syslog(LOG_INFO, "[RGB] menu settings %s not found, keeping defaults (fill=(%d,%d,%d), effect=%d)",
               SETTINGS_FILE_PATH, s.fill[0], s.fill[1], s.fill[2], s.effect);
        return;
    }
    if (text.empty()) {
        syslog(LOG_INFO, "[RGB] menu settings file empty, keeping defaults");
        return;
    }
    rgbled_apply_menu_config(text);
}
