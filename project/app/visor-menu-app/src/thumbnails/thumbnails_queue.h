// The thumbnail worker's side of the job queue.
#pragma once
#include <atomic>

#include "thumbnails.h"

struct thumb_job_t {
    char path[THUMB_PATH_MAX + 1];
    char key[THUMB_KEY_LEN + 1];
};

// Waits until a job is queued or running is cleared; takes the lowest queued job.
// False when running was cleared.
bool thumb_queue_take(const std::atomic<bool> &running, thumb_job_t *job);
// Wakes every waiter (after running was cleared).
void thumb_queue_wake();
void thumb_queue_clear();
// Remembers that key's thumb_maker run failed: thumb_enqueue refuses it from now on.
void thumb_failed_add(const std::string &key);
