// One soak worker thread: a run flag that doubles as "started", set by start and
// cleared by stop, which joins the thread. Start and stop are serialised, so two
// threads stopping the same worker join it once.
#pragma once
#include <atomic>
#include <mutex>
#include <pthread.h>

struct ag_worker_t {
    std::mutex lock;
    std::atomic<bool> run{false};
    pthread_t thread{};
};

// 0 when started or already running; -1 when the thread cannot be created (flag cleared).
int ag_worker_start(ag_worker_t *w, void *(*entry)(void *));
// Clears the flag and joins a started thread; 0.
int ag_worker_stop(ag_worker_t *w);
// Sleeps ms in slices of at most 50 ms, returning early when the worker's flag is cleared
// or ag_should_stop is true.
void ag_worker_sleep(ag_worker_t *w, int ms);
