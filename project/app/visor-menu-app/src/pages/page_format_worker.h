// Format SD card worker: the detached thread that stops the recorder, formats the card,
// mounts it again and restores the recorder, writing every step to its own log file. Its
// state is its own, so the page may go while it runs.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sdcard_ctrl.h"

#define FORMAT_LOG_PATH "/userdata/vq_log/format.log"
#define FORMAT_SETTINGS_PATH "/userdata/visor_menu_settings.json"

// Appends one "[time] message" line to the format log (dropped when it cannot open).
void format_log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// The capacity line: "%.1fGB / %.1fGB", total then free, in gigabytes of 2^30 bytes.
void format_capacity_text(char *text, size_t size, uint64_t total_bytes, uint64_t free_bytes);
// Starts the worker on a copy of ctrl: 0, or -1 when the thread could not be created
// (logged) or a worker still runs.
int format_job_start(const sdcard_ctrl_t *ctrl);
// 1 from the start until the worker's last step.
int format_job_busy();
// -1 while running, then sdcard_format's result.
int format_job_result();
