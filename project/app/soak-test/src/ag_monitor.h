// Soak monitor: one thread sampling the device every 60 s during the run.
#pragma once

#define AG_MONITOR_INTERVAL_S 60

int monitor_start();
void monitor_stop();
// Clears the newest-mtime mark and the stall and DP counters; each stage calls it on entry.
void monitor_reset();
