// Millisecond tick (the port's custom tick source) and timers: periodic callbacks with
// a repeat count, pause and resume, run from lv_timer_handler.
#pragma once
#include "lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// The port's tick source (LV_TICK_CUSTOM); the library falls back to the monotonic
// clock when no port is linked.
uint32_t lv_port_tick_get(void);

uint32_t lv_tick_get(void);
// Milliseconds since prev_tick, correct across the 32-bit wrap.
uint32_t lv_tick_elaps(uint32_t prev_tick);

struct _lv_timer_t;
typedef void (*lv_timer_cb_t)(struct _lv_timer_t *);

typedef struct _lv_timer_t {
    uint32_t period;
    uint32_t last_run;
    lv_timer_cb_t timer_cb;
    void *user_data;
    int32_t repeat_count; // -1: forever; a timer whose count reaches 0 deletes itself
    uint32_t paused : 1;
} lv_timer_t;

#define LV_NO_TIMER_READY 0xFFFFFFFF

// Runs every timer that is due; returns the milliseconds until the next one is due.
uint32_t lv_timer_handler(void);
lv_timer_t *lv_timer_create(lv_timer_cb_t timer_xcb, uint32_t period, void *user_data);
lv_timer_t *lv_timer_create_basic(void);
void lv_timer_del(lv_timer_t *timer);
void lv_timer_pause(lv_timer_t *timer);
void lv_timer_resume(lv_timer_t *timer);
void lv_timer_set_cb(lv_timer_t *timer, lv_timer_cb_t timer_cb);
void lv_timer_set_period(lv_timer_t *timer, uint32_t period);
// Makes the timer due at the next handler pass.
void lv_timer_ready(lv_timer_t *timer);
void lv_timer_set_repeat_count(lv_timer_t *timer, int32_t repeat_count);
// Restarts the period from now.
void lv_timer_reset(lv_timer_t *timer);
void lv_timer_enable(bool en);
uint8_t lv_timer_get_idle(void);
lv_timer_t *lv_timer_get_next(lv_timer_t *timer);

#ifdef __cplusplus
}
#endif
