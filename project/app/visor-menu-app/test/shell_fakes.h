// Stand-ins for the app states' entry points that the shell calls, and board helpers of
// the shell's tests: recordings in /mnt/sdcard/video and the factory flag.
#pragma once
#include <string>

struct shell_fake_counts_t {
    int menu_refresh;
    int refresh_timer_start;
    int key_event;
};
extern shell_fake_counts_t shell_fakes;

// Empties /mnt/sdcard/video (creating it).
void videos_clear();
// A file of size bytes (sparse) in /mnt/sdcard/video.
void video_make(const std::string &name, long size = 65536);
// n recordings named like the recorder's, 260101_1200_000.mp4 onward.
void videos_make(int n);
