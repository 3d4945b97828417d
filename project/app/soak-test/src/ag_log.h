// Soak log: "[hh:mm:ss.mmm][AG][L] " and the message (which begins with its module tag)
// to standard output (I) or standard error (W, E), mirrored into the SD card's debug log.
#pragma once

typedef enum { AG_LOG_I = 0, AG_LOG_W = 1, AG_LOG_E = 2 } ag_log_level_t;

void ag_log(ag_log_level_t level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

#define AG_LOGI(...) ag_log(AG_LOG_I, __VA_ARGS__)
#define AG_LOGW(...) ag_log(AG_LOG_W, __VA_ARGS__)
#define AG_LOGE(...) ag_log(AG_LOG_E, __VA_ARGS__)

// Opens the mirror "/mnt/sdcard/aging_debug.log" (truncated at every start) and closes it.
void debug_log_open();
void debug_log_close();
// Descriptor of the mirror for async-signal-safe writes, -1 when closed.
int debug_log_fd();
