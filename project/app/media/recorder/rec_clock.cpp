// Recorder clocks: the system's CLOCK_MONOTONIC and wall time, or a test's own.
#include "rec_clock.h"

static long long rec_clock_mono_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static time_t rec_clock_wall(void)
{
    return time(nullptr);
}

static const rec_clock_t rec_clock_system = {rec_clock_mono_ms, rec_clock_wall};

static struct {
    const rec_clock_t *now;
} rec_clock_state = {&rec_clock_system};

void rec_clock_set(const rec_clock_t *clock)
{
    rec_clock_state.now = clock ? clock : &rec_clock_system;
}

long long rec_mono_ms(void)
{
    return rec_clock_state.now->mono_ms();
}

time_t rec_wall(void)
{
    return rec_clock_state.now->wall();
}
