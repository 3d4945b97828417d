// The player's on-screen bar on the video output: two BGRA buffers sent in turn to
// layer 0 channel 1 over the video, the icons read at set-up, the 3D layout
// following the FPGA's split_enable.
#pragma once

#define FPV_OSD_ICON_DIR "/oem/usr/share/dvr_player"
#define FPV_OSD_SPLIT "/sys/bus/spi/devices/spi0.0/split_enable"

int fpv_osd_init(void);
// 1 when a new frame was sent (the caller flushes layer 0), 0 when nothing changed
// or the bar is not set up.
int fpv_osd_draw(long long pos_ms, long long dur_ms, int mode);
// Sends one fully transparent frame (the caller flushes layer 0).
void fpv_osd_clear(void);
void fpv_osd_deinit(void);
