// The overlay's status strip: an 800 x 80 transparent screen with one 644 x 80 container
// of icons and labels (link quality, channel, bitrate, latency, distance, SD, REC,
// battery), the functions that fill it and the blinking REC indicator.
#pragma once
#include <cstdint>

#include "osd_app.h"

#define OSD_ICON_DIR "/oem/usr/share/hud_app/"
#define OSD_REC_BLINK_MS 1000u
#define OSD_REC_AUTO_DELAY_MS 7000u
#define OSD_SIGNAL_SETTLE_MS 500u
#define OSD_SIGNAL_NONE (-1)
#define OSD_SIGNAL_REPEATS 2

// The link values the strip shows (a device-control event 16 answer).
struct osd_link_data_t {
    uint32_t bitrate; // kbit/s
    uint16_t distance;
    uint8_t channel;
    uint8_t link;
    int8_t signal_level;
};

// The signal icon's level filter: a new level shows after two updates in a row report
// it; the first level after none at once.
struct osd_signal_t {
    int shown;     // 0..4 or OSD_SIGNAL_NONE
    int candidate; // 0..4 or OSD_SIGNAL_NONE
    int count;
};
void osd_signal_init(osd_signal_t *sig);
// One update with level 0..4 or OSD_SIGNAL_NONE; true when the shown level changed.
bool osd_signal_take(osd_signal_t *sig, int level);

void osd_ui_create(void);
// data null: the no-link state.
void osd_update_link(const osd_link_data_t *data);
void osd_update_status(const osd_status_t *status);
void osd_show_latency(int on);
void osd_show_distance(int on);
void osd_set_auto_record(int on);
// The whole screen drawn again at the next refresh.
void osd_ui_invalidate(void);
