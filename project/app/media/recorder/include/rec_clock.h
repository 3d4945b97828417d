// Recorder clocks: CLOCK_MONOTONIC milliseconds for elapsed times and debounce,
// wall time for file names; tests put their own in place.
#pragma once
#include <time.h>

typedef struct {
    long long (*mono_ms)(void);
    time_t (*wall)(void);
} rec_clock_t;

// null: the system's clocks.
void rec_clock_set(const rec_clock_t *clock);
long long rec_mono_ms(void);
time_t rec_wall(void);
