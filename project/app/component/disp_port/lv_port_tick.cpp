// LVGL's millisecond tick: time since the first call on CLOCK_MONOTONIC, so a
// change of the date cannot make timers fire early or never.
#include "disp_port.h"

#include <time.h>

static struct {
    bool started;
    uint64_t start_ms;
} port_tick;

uint32_t lv_port_tick_get(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t now = (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
    if (!port_tick.started) {
        port_tick.started = true;
        port_tick.start_ms = now;
    }
    return (uint32_t)(now - port_tick.start_ms);
}
