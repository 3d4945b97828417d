// The menu program's clock: CLOCK_MONOTONIC in milliseconds, used for every interval.
#pragma once
#include <cstdint>

uint32_t now_ms();
