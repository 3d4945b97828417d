// The player as a child process: dvr_player forked and waited for.
#pragma once

// Forks dvr_player (/usr/bin, else /oem/usr/bin) on path and waits for it: its wait
// status, or -1 when the fork or the wait failed. The caller releases the display first.
int player_run(const char *path);
