// The overlay's display back-end "FB_DISP": LVGL's 32-bit pixels converted to the FPGA's
// one-byte R2G2B2A2 form and written row by row into the framebuffer /dev/fb0, and the
// LVGL display registered on it with a transparent screen.
#pragma once
#include <cstddef>
#include <cstdint>

#include "disp_port.h"

#define FB_DISP_NAME "FB_DISP"
#define FB_DISP_DEVICE "/dev/fb0"
#define FB_DISP_ROW_MAX 800
#define FB_DISP_DPI 100

// One pixel 0xAARRGGBB as the byte RRGGBBAA of the components' two highest bits each.
uint8_t fb_disp_pixel(uint32_t argb);
// n pixels into n bytes.
void fb_disp_convert(const lv_color_t *pixels, uint8_t *out, size_t n);

int32_t fb_disp_init(int32_t rotation);
void fb_disp_deinit(void);
void fb_disp_get_info(int32_t *width, int32_t *height, int32_t *dpi);
void fb_disp_flush(lv_disp_drv_t *drv, const lv_area_t *area, lv_color_t *pixels);

// disp_init with the rotation, two draw buffers of the whole screen, the LVGL driver with
// a transparent screen and the port's flush; 0 or -1.
int fb_disp_register(int32_t rotation);
// After fb_disp_register failed: an LVGL display of width x height that draws
// nothing, so the widgets can be built and the program runs blind; 0 or -1.
int fb_disp_register_blind(int32_t width, int32_t height);
// After lv_deinit: the back-end closed and the draw buffers freed.
void fb_disp_release(void);
