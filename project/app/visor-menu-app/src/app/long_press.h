// The menu's three long-press timers: OK held 1500 ms on the video list (delete), OK
// held 2000 ms elsewhere (diopter screen), BACK held 2000 ms (leave the menu and
// toggle the video input), and the release that follows a fired hold swallowed.
#pragma once
#include "keyboard_event.h"

#define LONG_PRESS_DELETE_MS 1500
#define LONG_PRESS_DIOPTER_MS 2000
#define LONG_PRESS_BACK_MS 2000

// Applies the rules to one received record (not in DIOPTER); true when it is swallowed.
bool long_press_apply(const keyboard_event_t *ev);
// Cancels every timer and clears the fired flags.
void long_press_reset();
