// Link-time stand-ins of the items' background stops and the display hand-over.
#pragma once

struct items_fake_t {
    int bl_running; // set by a test: the backlight loop "runs"
    int bl_stops, led_stops, buzzer_stops, resumes;
};
extern items_fake_t items_fake;
