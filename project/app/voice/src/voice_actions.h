// What heard keywords do: the wake window, recorder start and stop by signal, the LED
// fill through the LED daemon and the light state to the menu's FIFO. Runs on the
// inference thread only.
#pragma once

#define VOICE_REC_DAEMON "vq_rec_daemon"
#define VOICE_MENU_FIFO "/tmp/lvgl_input"

void voice_actions_init();
// Ends an awake window that has run out at now_ms (CLOCK_MONOTONIC): logs the time-out
// and resets both streams. Called for every chunk and before acting on a command.
void voice_actions_tick(long long now_ms);
// The keyword handler: the banner, then the action of the keyword's label.
void voice_actions_keyword(int lang, const char *keyword, long long now_ms);
