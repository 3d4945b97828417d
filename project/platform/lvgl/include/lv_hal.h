// Display and input drivers: draw buffers, the display driver record the port fills in,
// the registered display with its screens, layers and refresh timer, and input drivers
// with their read callbacks.
#pragma once
#include "lv_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    void *buf1;
    void *buf2;
    void *buf_act;
    uint32_t size; // in pixels
    volatile int flushing;
    volatile int flushing_last;
    volatile uint32_t last_area : 1;
    volatile uint32_t last_part : 1;
} lv_disp_draw_buf_t;

typedef enum { LV_DISP_ROT_NONE = 0, LV_DISP_ROT_90, LV_DISP_ROT_180, LV_DISP_ROT_270 } lv_disp_rot_t;

typedef struct _lv_disp_drv_t {
    lv_coord_t hor_res;
    lv_coord_t ver_res;
    lv_coord_t physical_hor_res;
    lv_coord_t physical_ver_res;
    lv_coord_t offset_x;
    lv_coord_t offset_y;
    lv_disp_draw_buf_t *draw_buf;
    uint32_t direct_mode : 1;
    uint32_t full_refresh : 1;
    uint32_t sw_rotate : 1;
    uint32_t antialiasing : 1;
    uint32_t rotated : 2;
    uint32_t screen_transp : 1;
    uint32_t dpi : 10;
    void (*flush_cb)(struct _lv_disp_drv_t *disp_drv, const lv_area_t *area, lv_color_t *color_p);
    void (*rounder_cb)(struct _lv_disp_drv_t *disp_drv, lv_area_t *area);
    void (*monitor_cb)(struct _lv_disp_drv_t *disp_drv, uint32_t time, uint32_t px);
    void (*wait_cb)(struct _lv_disp_drv_t *disp_drv);
    void (*drv_update_cb)(struct _lv_disp_drv_t *disp_drv);
    lv_color_t color_chroma_key;
    lv_draw_ctx_t *draw_ctx;
    void *user_data;
} lv_disp_drv_t;

struct _lv_theme_t;

struct _lv_disp_t {
    lv_disp_drv_t *driver;
    lv_timer_t *refr_timer; // the refresh timer (LV_DISP_DEF_REFR_PERIOD)
    struct _lv_theme_t *theme;
    lv_obj_t **screens;
    uint32_t screen_cnt;
    lv_obj_t *act_scr;
    lv_obj_t *prev_scr;
    lv_obj_t *top_layer;
    lv_obj_t *sys_layer;
    uint8_t del_prev : 1;
    lv_color_t bg_color;
    const void *bg_img;
    lv_opa_t bg_opa;
    lv_area_t inv_areas[LV_INV_BUF_SIZE];
    uint8_t inv_area_joined[LV_INV_BUF_SIZE];
    uint16_t inv_p;
    uint32_t last_activity_time;
};

void lv_disp_draw_buf_init(lv_disp_draw_buf_t *draw_buf, void *buf1, void *buf2, uint32_t size_in_px_cnt);
void lv_disp_drv_init(lv_disp_drv_t *driver);
// Registers the driver (kept by pointer), makes it the default display, creates its
// active screen, top and system layers and its refresh timer.
lv_disp_t *lv_disp_drv_register(lv_disp_drv_t *driver);
void lv_disp_drv_update(lv_disp_t *disp, lv_disp_drv_t *new_drv);
void lv_disp_remove(lv_disp_t *disp);
void lv_disp_set_default(lv_disp_t *disp);
lv_disp_t *lv_disp_get_default(void);
lv_disp_t *lv_disp_get_next(lv_disp_t *disp);
// Resolution as the screens see it (90 and 270 degrees swap the driver's values).
lv_coord_t lv_disp_get_hor_res(lv_disp_t *disp);
lv_coord_t lv_disp_get_ver_res(lv_disp_t *disp);
lv_coord_t lv_disp_get_physical_hor_res(lv_disp_t *disp);
lv_coord_t lv_disp_get_physical_ver_res(lv_disp_t *disp);
lv_coord_t lv_disp_get_dpi(const lv_disp_t *disp);
lv_disp_rot_t lv_disp_get_rotation(lv_disp_t *disp);
void lv_disp_set_rotation(lv_disp_t *disp, lv_disp_rot_t rotation);
lv_disp_draw_buf_t *lv_disp_get_draw_buf(lv_disp_t *disp);
// Called by the flush callback when the band has been taken.
void lv_disp_flush_ready(lv_disp_drv_t *disp_drv);
// True while flushing the last band of the last area of a refresh.
bool lv_disp_flush_is_last(lv_disp_drv_t *disp_drv);
lv_timer_t *_lv_disp_get_refr_timer(lv_disp_t *disp);
// Adds an area (clipped to the screen) to the display's invalidated areas.
void _lv_inv_area(lv_disp_t *disp, const lv_area_t *area_p);
// Refreshes disp (all displays when NULL) at once.
void lv_refr_now(lv_disp_t *disp);
void _lv_disp_refr_timer(lv_timer_t *timer);
lv_disp_t *_lv_refr_get_disp_refreshing(void);
lv_coord_t lv_disp_dpx(const lv_disp_t *disp, lv_coord_t n);
#define LV_DPX_CALC(dpi, n) ((n) == 0 ? 0 : LV_MAX((((dpi) * (n) + 80) / 160), 1))
#define LV_DPX(n) lv_disp_dpx(NULL, n)
static inline lv_coord_t lv_dpx(lv_coord_t n) { return LV_DPX(n); }

lv_obj_t *lv_disp_get_scr_act(lv_disp_t *disp);
lv_obj_t *lv_disp_get_scr_prev(lv_disp_t *disp);
void lv_disp_load_scr(lv_obj_t *scr);
lv_obj_t *lv_disp_get_layer_top(lv_disp_t *disp);
lv_obj_t *lv_disp_get_layer_sys(lv_disp_t *disp);
void lv_disp_set_bg_color(lv_disp_t *disp, lv_color_t color);
void lv_disp_set_bg_opa(lv_disp_t *disp, lv_opa_t opa);
uint32_t lv_disp_get_inactive_time(const lv_disp_t *disp);
void lv_disp_trig_activity(lv_disp_t *disp);
struct _lv_theme_t *lv_disp_get_theme(lv_disp_t *disp);
void lv_disp_set_theme(lv_disp_t *disp, struct _lv_theme_t *th);
static inline lv_obj_t *lv_scr_act(void) { return lv_disp_get_scr_act(lv_disp_get_default()); }
static inline lv_obj_t *lv_layer_top(void) { return lv_disp_get_layer_top(lv_disp_get_default()); }
static inline lv_obj_t *lv_layer_sys(void) { return lv_disp_get_layer_sys(lv_disp_get_default()); }
static inline void lv_scr_load(lv_obj_t *scr) { lv_disp_load_scr(scr); }

// ---- input --------------------------------------------------------------------------
typedef enum {
    LV_INDEV_TYPE_NONE,
    LV_INDEV_TYPE_POINTER,
    LV_INDEV_TYPE_KEYPAD,
    LV_INDEV_TYPE_BUTTON,
    LV_INDEV_TYPE_ENCODER,
} lv_indev_type_t;

typedef enum { LV_INDEV_STATE_RELEASED = 0, LV_INDEV_STATE_PRESSED } lv_indev_state_t;

typedef struct {
    lv_point_t point;
    uint32_t key;
    uint32_t btn_id;
    int16_t enc_diff;
    lv_indev_state_t state;
    bool continue_reading;
} lv_indev_data_t;

typedef struct _lv_indev_drv_t {
    lv_indev_type_t type;
    void (*read_cb)(struct _lv_indev_drv_t *indev_drv, lv_indev_data_t *data);
    void (*feedback_cb)(struct _lv_indev_drv_t *, uint8_t);
    void *user_data;
    lv_disp_t *disp;
    lv_timer_t *read_timer;
    uint8_t scroll_limit;
    uint8_t scroll_throw;
    uint8_t gesture_min_velocity;
    uint8_t gesture_limit;
    uint16_t long_press_time;
    uint16_t long_press_repeat_time;
} lv_indev_drv_t;

// What the input processing remembers between reads.
typedef struct {
    uint8_t disabled : 1;
    uint8_t long_pr_sent : 1;
    uint8_t reset_query : 1;
    uint8_t wait_until_release : 1;
    lv_indev_state_t state;
    lv_point_t act_point;
    lv_obj_t *act_obj;
    lv_obj_t *last_pressed;
    lv_indev_state_t last_state;
    uint32_t last_key;
    uint32_t pr_timestamp;
    uint32_t longpr_rep_timestamp;
} _lv_indev_proc_t;

struct _lv_indev_t {
    lv_indev_drv_t *driver;
    _lv_indev_proc_t proc;
    lv_obj_t *cursor;
    lv_group_t *group;
};

void lv_indev_drv_init(lv_indev_drv_t *driver);
// Registers the driver (kept by pointer) and its read timer.
lv_indev_t *lv_indev_drv_register(lv_indev_drv_t *driver);
void lv_indev_drv_update(lv_indev_t *indev, lv_indev_drv_t *new_drv);
void lv_indev_delete(lv_indev_t *indev);
lv_indev_t *lv_indev_get_next(lv_indev_t *indev);
void lv_indev_read_timer_cb(lv_timer_t *timer);
lv_indev_t *lv_indev_get_act(void);
lv_indev_type_t lv_indev_get_type(const lv_indev_t *indev);
void lv_indev_reset(lv_indev_t *indev, lv_obj_t *obj);
void lv_indev_set_group(lv_indev_t *indev, lv_group_t *group);
void lv_indev_get_point(const lv_indev_t *indev, lv_point_t *point);
uint32_t lv_indev_get_key(const lv_indev_t *indev);
lv_timer_t *lv_indev_get_read_timer(lv_indev_t *indev);
void lv_indev_enable(lv_indev_t *indev, bool en);
lv_obj_t *lv_indev_get_obj_act(void);
lv_obj_t *lv_indev_search_obj(lv_obj_t *obj, lv_point_t *point);
void lv_indev_wait_release(lv_indev_t *indev);

#ifdef __cplusplus
}
#endif
