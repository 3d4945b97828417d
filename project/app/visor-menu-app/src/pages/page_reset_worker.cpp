// Reset recording settings worker: the reset goes through the settings module, which
// changes the record and writes the file under its one mutex.
#include "page_reset_worker.h"

#include <atomic>
#include <cstdio>
#include <pthread.h>

#include "settings.h"

struct reset_job_t {
    std::atomic<int> busy;
    std::atomic<int> result;
};
static reset_job_t reset_job = {{0}, {0}};

static void *reset_worker(void *)
{
    settings_reset_recording();
    reset_job.result = 0;
    reset_job.busy = 0;
    return nullptr;
}

int reset_job_start()
{
    if (reset_job.busy)
        return -1;
    reset_job.result = -1;
    reset_job.busy = 1;
    pthread_t thread;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    int rc = pthread_create(&thread, &attr, reset_worker, nullptr);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        printf("[reset] failed to create thread\n");
        reset_job.busy = 0;
        return -1;
    }
    return 0;
}

int reset_job_busy() { return reset_job.busy; }

int reset_job_result() { return reset_job.result; }
