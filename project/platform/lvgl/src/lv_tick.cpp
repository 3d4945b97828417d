// The millisecond tick: the port's lv_port_tick_get when the program links one,
// otherwise the monotonic clock; tests may set it by hand (lv_test.h).
#include <ctime>

#include "lv_internal.h"
#include "lv_test.h"

extern "C" uint32_t lv_port_tick_get(void) __attribute__((weak));

static struct {
    bool manual;
    uint32_t manual_ms;
} tick;

static uint32_t monotonic_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)((uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u);
}

uint32_t lv_tick_get(void)
{
    if(tick.manual) return tick.manual_ms;
    if(lv_port_tick_get) return lv_port_tick_get();
    return monotonic_ms();
}

uint32_t lv_tick_elaps(uint32_t prev_tick)
{
    return lv_tick_get() - prev_tick; // unsigned arithmetic survives the wrap
}

void lv_test_tick_set(uint32_t ms)
{
    tick.manual = true;
    tick.manual_ms = ms;
}

void lv_test_tick_advance(uint32_t ms)
{
    tick.manual = true;
    tick.manual_ms += ms;
}

void lv_test_tick_release(void) { tick.manual = false; }
