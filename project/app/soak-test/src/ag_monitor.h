// Soak monitor: one thread sampling the device every 60 s during the run.
#pragma once

#define AG_MONITOR_INTERVAL_S 60

// Starts the thread and returns once its first sample is logged (0), or -1.
int monitor_start();
void monitor_stop();
// Clears the newest-mtime mark, the stall and DP counters and the recording mark; each
// stage calls it on entry.
void monitor_reset();
// The recorder's start is confirmed in the current stage: from now on a recording that
// stops growing counts towards a stall.
void monitor_recording_started();
