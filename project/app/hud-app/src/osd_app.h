// The overlay's program state: the status record the status widgets show, the display
// flags, the redraw and forced-refresh flags, and the actions the FIFO commands and the
// periodic blocks share.
#pragma once
#include <csignal>
#include <cstdint>

#define OSD_WIDTH 800
#define OSD_HEIGHT 80
#define OSD_STATUS_PERIOD_MS 2000u
#define OSD_LINK_PERIOD_MS 3000u
#define OSD_LOOP_SLEEP_MS 5
#define OSD_PAUSED_SLEEP_MS 50
#define OSD_FORCE_FLUSH_PATH "/sys/class/graphics/fb0/force_flush"

enum { OSD_SD_NORMAL = 0, OSD_SD_NO_CARD = 1, OSD_SD_LOW = 2 };

struct osd_status_t {
    int32_t sd_state;   // OSD_SD_*
    char sd_text[16];   // "---" until the first reading
    int32_t bat_low;
    char bat_text[16];  // "--v" until the first reading
    int32_t recording;
};

struct osd_app_t {
    osd_status_t status;
    bool redraw_due;    // the status widgets need osd_update_status
    bool force_refresh; // draw and flush at the next pass
    int show_latency;
    int show_distance;
    int auto_record;
    int paused;
    volatile sig_atomic_t run;
};

// The program's one state record.
osd_app_t *osd_app();
// Back to the start-up values.
void osd_app_reset();
// Milliseconds of CLOCK_MONOTONIC as an unsigned 32-bit value (intervals wrap).
uint32_t osd_now_ms();

// Display flags, each applied to the widgets at once.
void osd_app_set_latency(int on);
void osd_app_set_distance(int on);
void osd_app_set_auto_record(int on);
// osd_update_status when a redraw is due; clears the flag.
void osd_app_redraw_if_due();
// The forced refresh: redraw if due, one LVGL timer run, "1\n" into force_flush.
void osd_app_forced_refresh();
