// The player's checks of its file and of the SD card: the preflight that mirrors
// the recorder's MP4 acceptance rule, and whether the card is mounted and alive.
#pragma once

#define PLAYER_SD_MOUNT "/mnt/sdcard"

// Logs the refusal or "preflight OK" line; 0 when the file may be played, -1 when not.
int player_preflight(const char *path, long long size);
// 1 when the card's block device is there, /proc/mounts names /mnt/sdcard and
// statvfs on it gives blocks, else 0.
int player_sd_alive(void);
// 1 when path lies on the card (begins "/mnt/sdcard").
int player_on_card(const char *path);
