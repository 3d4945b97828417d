// Start and stop of the soak worker threads.
#include "ag_worker.h"

#include "ag_hw.h"
#include "ag_workflow.h"

// Runs a worker thread under a flag that its sleeps watch. The flag is set before the thread is
// created, so the new thread never finds it still cleared.
int ag_worker_start(ag_worker_t *w, void *(*entry)(void *))
{
    std::lock_guard<std::mutex> hold(w->lock);
    if (w->run)
        return 0;
    w->run = true;
    if (pthread_create(&w->thread, nullptr, entry, nullptr) != 0) {
        w->run = false;
        return -1;
    }
    return 0;
}

int ag_worker_stop(ag_worker_t *w)
{
    std::lock_guard<std::mutex> hold(w->lock);
    if (!w->run)
        return 0;
    w->run = false;
    // Joins with the lock held, so a worker must not stop itself, and a start meanwhile waits
    // until the old thread has ended.
    pthread_join(w->thread, nullptr);
    return 0;
}

void ag_worker_sleep(ag_worker_t *w, int ms)
{
    while (ms > 0 && w->run) {
        int slice = ms < 50 ? ms : 50;
        ag_sleep_ms(slice);
        ms -= slice;
        if (ag_should_stop())
            return;
    }
}
