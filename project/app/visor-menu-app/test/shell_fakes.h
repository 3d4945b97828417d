// Stand-ins for the app states' entry points that the shell and the pages call (set in
// the shell's records before any test runs), and board helpers of the shell's tests:
// recordings in /mnt/sdcard/video and the factory flag.
#pragma once
#include <string>

#include "lvgl.h"
#include "page_host.h"

struct shell_fake_counts_t {
    int menu_refresh;
    int refresh_timer_start;
    int key_event;
    key_test_cb_t key_test_cb; // the MMI page's key hook
    int hide_menu_layers;
    int show_page_container;
    int key_socket_close;
    int force_reconnect;
};
extern shell_fake_counts_t shell_fakes;

// The app's redraw, value-refresh timer start and key callback as the shell's tests see
// them.
void menu_refresh();
void refresh_timer_start();
void key_event_cb(lv_event_t *e);

// Empties /mnt/sdcard/video (creating it).
void videos_clear();
// A file of size bytes (sparse) in /mnt/sdcard/video.
void video_make(const std::string &name, long size = 65536);
// n recordings named like the recorder's, 260101_1200_000.mp4 onward.
void videos_make(int n);
