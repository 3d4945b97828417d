// The "RK_UI" back-end's pixel moves: LVGL's areas converted into a frame buffer and
// the whole front frame copied into the back one, by the 2D copier.
#pragma once
#include "disp_port.h"
#include "rk_mpi_sys.h"

// Converts LVGL's BGRA8888 area into the RGB565 frame at the area's place.
void rk_disp_rga_copy(const VIDEO_FRAME_S *frame, const lv_area_t *area, const lv_color_t *pixels);
// Copies the whole of src into dst (same size, RGB565).
void rk_disp_rga_copy_frame(const VIDEO_FRAME_S *dst, const VIDEO_FRAME_S *src);
