// Reset recording settings worker: a short detached thread that puts record_codec,
// duration and auto_record back to their defaults and saves the settings file.
#pragma once

// Starts the worker: 0, or -1 when the thread could not be created (logged) or a
// worker still runs.
int reset_job_start();
// 1 from the start until the worker's end.
int reset_job_busy();
// -1 while running, 0 when finished.
int reset_job_result();
