// The menu program's clock: CLOCK_MONOTONIC in milliseconds as a wrapping u32.
#include "main_time.h"

#include <time.h>

uint32_t now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)((uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u);
}
