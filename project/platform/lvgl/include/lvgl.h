// The graphics library the screen programs draw with: the LVGL 8.4 programming
// interface as these programs use it, implemented for the PC.
#pragma once

#define LVGL_VERSION_MAJOR 8
#define LVGL_VERSION_MINOR 4
#define LVGL_VERSION_PATCH 0

#include "lv_conf.h"
#include "lv_types.h"
#include "lv_style.h"
#include "lv_font.h"
#include "lv_timer.h"
#include "lv_obj.h"
#include "lv_hal.h"
#include "lv_theme.h"
#include "lv_draw.h"
#include "lv_fs.h"
#include "lv_img.h"
#include "lv_widgets.h"

#ifdef __cplusplus
extern "C" {
#endif

// Initialises the library (once; a second call does nothing).
void lv_init(void);
void lv_deinit(void);
bool lv_is_initialized(void);

#ifdef __cplusplus
}
#endif
