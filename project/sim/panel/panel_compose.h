// What the FPGA puts on the two panels: the SoC's video output or the live feed,
// the OSD framebuffer overlaid on each panel while its own output is on, split into
// halves for 3D.
#pragma once
#include "vo_panel.h"

#include <cstdint>
#include <vector>

struct panel_inputs_t {
    int video_input = 1;      // 1: the SoC's video output, 0: the live feed
    int split = 0;            // split_enable
    int osd_left = 0;         // OSD output 1 enabled: the overlay on the left panel
    int osd_right = 0;        // OSD output 3 enabled: the overlay on the right panel
    int osd_x = 0, osd_y = 0; // overlay origin
    vo_panel_head_t head{};   // the video output's state (magic 0: none)
    std::vector<uint8_t> chn_px[VO_PANEL_CHNS];
    int fb_w = 0, fb_h = 0, fb_stride = 0;
    std::vector<uint8_t> fb;  // R2G2B2A2 bytes
    uint32_t feed_frame = 0;  // the live feed's frame number
};

// Both panels side by side, left first, each w x h (the logical landscape size), as
// RGBA rows into rgba (2w x h).
void panel_compose(const panel_inputs_t &in, int w, int h, std::vector<uint8_t> &rgba);
