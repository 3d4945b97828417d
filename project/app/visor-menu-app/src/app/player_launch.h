// Playback of one recording from the Video list: the file checks, the hand-over of the
// display and keys to dvr_player, the wait for it, and what follows per exit status.
#pragma once
#include <cstdint>

#define PLAYER_MIN_BYTES 65536
#define PLAYER_EXIT_SD_GONE 2
#define PLAYER_EXIT_REFUSED 3

// 0 when path is a file of at least 64 KiB with "ftyp" at byte 4, else -1 (logged).
int player_preflight(const char *path);
// Plays path and returns when the player has ended. When the display cannot be set up
// again, the menu is handed back later, once a retry has set it up; meanwhile nothing
// more is played.
void launch_dvr_player(const char *path);
// True when the running vq_rec_daemon holds path open.
bool recorder_has_file_open(const char *path);
// The toast text for a player's wait status in the UI's language (null: none);
// file_in_use for status 3.
const char *player_exit_message(int wait_status, bool file_in_use);
