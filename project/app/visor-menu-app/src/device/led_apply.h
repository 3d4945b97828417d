// The menu's LED apply: the settings' colour and effect to the LED daemon when the
// LEDs are on, the fill LEDs blacked out when they are off.
#pragma once

void led_apply(bool enabled, int color, int effect);
