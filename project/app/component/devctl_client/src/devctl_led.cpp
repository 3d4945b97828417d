// The menu's LED functions: the settings' colour and effect indexes mapped onto
// LED-daemon requests, with out-of-range indexes falling back to silver and static.
#include "devctl_client.h"
#include "rgbled_client.h"

#include <syslog.h>

const uint8_t led_color_table[DEVCTL_LED_COLOR_COUNT][3] = {
    {50, 10, 25}, {0, 50, 0}, {0, 0, 50}, {25, 0, 50}, {50, 50, 0}, {40, 40, 40},
};

const uint8_t led_effect_map[DEVCTL_LED_EFFECT_COUNT] = {
    RGBLED_EFFECT_COMET, RGBLED_EFFECT_BREATHING, RGBLED_EFFECT_WAVE, RGBLED_EFFECT_STATIC,
};

int devctl_led_set_color_index(int index)
{
    unsigned i = static_cast<unsigned>(index);
    if (i >= DEVCTL_LED_COLOR_COUNT) {
        syslog(LOG_WARNING, "devctl_cli: led color_index %d out of range, falling back to silver", index);
        i = DEVCTL_LED_COLOR_COUNT - 1;
    }
    return rgbled_set_fill_rgb(led_color_table[i][0], led_color_table[i][1], led_color_table[i][2]);
}

int devctl_led_set_effect_index(int index)
{
    unsigned i = static_cast<unsigned>(index);
    if (i >= DEVCTL_LED_EFFECT_COUNT) {
        syslog(LOG_WARNING, "devctl_cli: led effect_index %d out of range, falling back to STATIC", index);
        i = DEVCTL_LED_EFFECT_COUNT - 1;
    }
    return rgbled_set_fill_effect(led_effect_map[i], 0, 0);
}

int devctl_led_apply(int color_index, int effect_index)
{
    int colour = devctl_led_set_color_index(color_index);
    int effect = devctl_led_set_effect_index(effect_index);
    return colour != 0 ? colour : effect;
}

int devctl_led_off()
{
    int effect = rgbled_set_fill_effect(RGBLED_EFFECT_STATIC, 0, 0);
    int colour = rgbled_set_fill_rgb(0, 0, 0);
    return effect != 0 ? effect : colour;
}
