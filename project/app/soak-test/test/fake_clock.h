// Test clock for the soak core: virtual monotonic, boot and wall time that every sleep
// advances at once, so minutes of waits pass without waiting.
#pragma once
#include <cstdint>
#include <ctime>

// Installs the clock: wall time starts at wall_start, boot time at boot_start_ms.
void fake_clock_install(time_t wall_start, int64_t boot_start_ms);
void fake_clock_uninstall();
// Moves the virtual clocks on (boot time may be moved back to fake a clock fault).
void fake_clock_advance(int64_t ms);
void fake_clock_set_boot(int64_t boot_ms);
int64_t fake_clock_now_ms();
// Number of sleep slices taken since install.
long fake_clock_sleeps();
