// The overlay's main-loop pass: FIFO poll, forced refresh, pause, the 2000 ms status
// block and the 3000 ms link block (both due on the first pass), one LVGL timer run.
#pragma once
#include <cstdint>

// The work of one pass; every operation may be absent.
struct osd_loop_ops_t {
    void (*fifo_poll)(void);      // the FIFO, also while paused
    void (*forced_refresh)(void); // redraw if due, LVGL timers, force_flush
    void (*status_block)(void);   // SD, battery, settings, overlay origin
    void (*link_block)(void);     // link query and publish, then redraw if due
    void (*lv_run)(void);         // one LVGL timer run
};

struct osd_loop_t {
    bool status_ran, link_ran;
    uint32_t status_at, link_at; // osd_now_ms of the last block
};

// One pass at time now (wrap-around intervals) on the program state's pause and
// forced-refresh flags; the milliseconds to sleep before the next pass.
int osd_loop_pass(osd_loop_t *loop, const osd_loop_ops_t *ops, uint32_t now);
