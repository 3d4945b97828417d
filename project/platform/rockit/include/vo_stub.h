// Test view of the video output stand-in: the calls made in order, the attributes
// in force, the last frame sent per channel, and the panel size.
#pragma once
#include "rk_mpi_vo.h"

#include <string>
#include <vector>

// Sets the panel's size (0, 0: the board's, see vo_panel.h) and clears every state.
void vo_stub_reset(RK_U32 panel_w = 1920, RK_U32 panel_h = 1080);
// Each call as "Name arg arg", e.g. "BindLayer 0 0 1", "SendFrame 0 0 1000".
std::vector<std::string> vo_stub_calls(void);
void vo_stub_clear_calls(void);
// The last frame sent to (layer, chn) and a copy of its pixels; -1 when none.
int vo_stub_last_frame(VO_LAYER layer, VO_CHN chn, VIDEO_FRAME_S *frame, std::vector<RK_U8> *pixels);
int vo_stub_layer_attr(VO_LAYER layer, VO_VIDEO_LAYER_ATTR_S *attr, RK_U32 *disp_buf_len);
