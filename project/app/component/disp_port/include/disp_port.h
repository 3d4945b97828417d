// Display and input port of the screen programs: the display back-end record and its
// dispatch, LVGL's display driver with its draw buffers, the "RK_UI" video-output
// back-end, input devices under /dev/input with the evdev reader, key groups and
// LVGL's millisecond tick.
#pragma once
#include "lvgl.h"

#include <stddef.h>
#include <stdint.h>

// ---- display back-end --------------------------------------------------------------

typedef struct {
    // Sets the output up; 0 on success.
    int32_t (*init)(int32_t rotation);
    // Releases the output and its buffers.
    void (*deinit)(void);
    // Logical screen size; each output may be absent.
    void (*get_info)(int32_t *width, int32_t *height, int32_t *dpi);
    // LVGL's flush callback; ends with lv_disp_flush_ready.
    void (*flush)(lv_disp_drv_t *drv, const lv_area_t *area, lv_color_t *pixels);
} disp_ops_t;

typedef struct {
    char name[32];
    const disp_ops_t *ops;
} disp_backend_t;

// The program's one back-end, fixed when it is built: "RK_UI" unless the program
// defines its own (the overlay's "FB_DISP").
const disp_backend_t *disp_program_backend(void);

// Makes the program's back-end current and runs its init (the name takes no part in
// the choice; NULL and rotation 0 take the display back); -1 without a back-end.
int32_t disp_init(const char *name, int32_t rotation);
void disp_exit(void);
void disp_get_info(int32_t *width, int32_t *height, int32_t *dpi);
void disp_flush(lv_disp_drv_t *drv, const lv_area_t *area, lv_color_t *pixels);

// ---- LVGL display driver -----------------------------------------------------------

#define LV_PORT_REFR_PERIOD_MS 33

// Rows of a draw buffer for a logical screen height: height / 8 from 512 up, else 64,
// never more than the height.
int32_t lv_port_draw_rows(int32_t height);
// "RK_UI" with rotation 0..3, two draw buffers, the driver registered; 0 or -1.
int lv_port_disp_init(int32_t rotation);
void lv_port_disp_deinit(void);

// ---- the "RK_UI" back-end ----------------------------------------------------------

int32_t rk_disp_init(int32_t rotation);
void rk_disp_deinit(void);
void rk_disp_get_info(int32_t *width, int32_t *height, int32_t *dpi);
void rk_disp_flush(lv_disp_drv_t *drv, const lv_area_t *area, lv_color_t *pixels);
void rk_disp_ui_destroy(void);
// While quiet, the set-up's and tear-down's lines are not printed: for a caller that
// retries a failing set-up and logs that itself.
void rk_disp_set_quiet(bool quiet);

// ---- input ---------------------------------------------------------------------

typedef struct {
    int32_t fd;
    int32_t x;
    int32_t y;
    int32_t state; // 0 released, 1 pressed
    int32_t key;   // the last LVGL key
} evdev_state_t;

typedef struct lv_port_indev {
    evdev_state_t *evdev;
    lv_indev_t *indev;
    lv_indev_drv_t drv; // type 1 pointer or 2 keypad; user data: this entry
    struct lv_port_indev *next;
} lv_port_indev_t;

// The overlay's older reader: no KEY_NEXT/KEY_PREVIOUS, only value 1 presses a key,
// any non-zero touch value presses, pointers only clamped; and no debug prints.
void lv_port_set_osd_form(bool on);

// Stores the pointer rotation and registers the devices found under /dev/input.
void lv_port_indev_init(int32_t rotation);
// Registers the device at path as a pointer or keypad; the entry or NULL.
lv_port_indev_t *lv_port_indev_add(const char *path, lv_indev_type_t type);
lv_indev_t *lv_port_indev_get_keypad(void);
int lv_port_indev_get_keypad_fd(void);
// A new group bound to every keypad, made the default and pushed on the stack.
lv_group_t *lv_port_indev_group_create(void);
void lv_port_indev_group_delete(lv_group_t *group);
void lv_port_indev_read_cb(lv_indev_drv_t *drv, lv_indev_data_t *data);

evdev_state_t *evdev_open(const char *path);
void evdev_read(evdev_state_t *state, lv_indev_drv_t *drv, lv_indev_data_t *data);
void evdev_set_rotation(int32_t rotation);
// LVGL key of a Linux key code (0 when unmapped) in the current form.
uint32_t evdev_map_key(int code);
int32_t evdev_map(int32_t value, int32_t in_min, int32_t in_max, int32_t out_min, int32_t out_max);

// ---- tick ----------------------------------------------------------------------

// Milliseconds since the first call, on CLOCK_MONOTONIC.
#ifdef __cplusplus
extern "C" {
#endif
uint32_t lv_port_tick_get(void);
#ifdef __cplusplus
}
#endif
