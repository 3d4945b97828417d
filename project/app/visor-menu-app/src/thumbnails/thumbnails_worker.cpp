// Thumbnail worker: takes jobs one by one, waits while a recording is active, skips a
// file that is still growing, and runs thumb_maker <video> 144 144 <cache file> in a
// child process, at most one at a time; its result is judged when it has ended, and a
// recording whose run failed is not offered again (the queue refuses its key).
#include "thumbnails.h"
#include "thumbnails_queue.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#define THUMB_RECORDING_NAPS 10 // x 100 ms
#define THUMB_STABLE_NAPS 20    // x 10 ms
#define THUMB_REAP_TRIES 20     // x 10 ms

static struct {
    std::atomic<bool> running{false};
    std::thread worker;
    std::mutex child_lock; // child and output, shared by the worker and thumb_worker_stop
    pid_t child;
    std::string output;
    std::string key; // the child's recording
} thumb_worker;

static void nap_ms(int ms) { usleep((useconds_t)ms * 1000); }

// Sleeps n naps of ms, ending early when running is cleared; false then.
static bool naps(int n, int ms)
{
    for (int i = 0; i < n; i++) {
        if (!thumb_worker.running)
            return false;
        nap_ms(ms);
    }
    return thumb_worker.running;
}

// Logs an ended thumb_maker's status and deletes its output unless it succeeded. A run
// that failed by itself marks its recording; one killed by thumb_worker_stop does not.
static void judge(int status, bool stopped)
{
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == 0) {
        printf("[TV] thumb_maker ok: %s\n", thumb_worker.output.c_str());
        return;
    }
    printf("[TV] thumb_maker failed (exit=%d)\n", code);
    unlink(thumb_worker.output.c_str());
    if (!stopped)
        thumb_failed_add(thumb_worker.key);
}

// True while the last thumb_maker still runs; an ended one is judged and forgotten.
static bool child_busy()
{
    std::lock_guard<std::mutex> hold(thumb_worker.child_lock);
    if (thumb_worker.child <= 0)
        return false;
    pid_t pid = thumb_worker.child;
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == 0)
        return true;
    thumb_worker.child = 0;
    if (r == pid)
        judge(status, false);
    return false;
}

// The cache folder, made again when the card was changed since the last look.
static void make_cache_dir()
{
    if (mkdir(THUMB_DIR, 0755) != 0 && errno != EEXIST)
        printf("[TV] mkdir %s failed: %s\n", THUMB_DIR, strerror(errno));
}

// Starts thumb_maker for job; false when fork failed.
static bool child_start(const thumb_job_t &job, const std::string &cache)
{
    make_cache_dir();
    // Everything the child needs is ready before the fork: it only closes and executes.
    const char *argv[] = {THUMB_MAKER_NAME, job.path, "144", "144", cache.c_str(), nullptr};
    std::lock_guard<std::mutex> hold(thumb_worker.child_lock);
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        for (int fd = 3; fd < 1024; fd++)
            close(fd);
        execv(THUMB_MAKER_FIRST, (char *const *)argv);
        execv(THUMB_MAKER_SECOND, (char *const *)argv);
        _exit(1);
    }
    if (pid < 0) {
        printf("[TV] fork failed: %s\n", strerror(errno));
        return false;
    }
    thumb_worker.child = pid;
    thumb_worker.output = cache;
    thumb_worker.key = job.key;
    return true;
}

static void worker_loop()
{
    thumb_job_t job;
    while (thumb_queue_take(thumb_worker.running, &job)) {
        std::string key = job.key, cache = thumb_cache_path(key);
        if (access(THUMB_RECORDING_MARKER, F_OK) == 0) {
            thumb_enqueue(job.path, key);
            naps(THUMB_RECORDING_NAPS, 100);
            continue;
        }
        if (thumb_cache_valid(key))
            continue;
        if (access(cache.c_str(), F_OK) == 0) {
            unlink(cache.c_str());
            printf("[TV] stale cache removed: %s\n", cache.c_str());
        }
        struct stat before, after;
        if (stat(job.path, &before) == 0) {
            if (!naps(THUMB_STABLE_NAPS, 10))
                break;
            if (stat(job.path, &after) != 0 || after.st_size != before.st_size) {
                printf("[TV] skip (still writing): %s\n", job.path);
                continue;
            }
        }
        if (child_busy()) {
            nap_ms(100);
            thumb_enqueue(job.path, key);
            continue;
        }
        // A run for this recording may have ended during the wait above, or have just
        // been judged a failure.
        if (thumb_cache_valid(key) || thumb_failed(key))
            continue;
        if (!child_start(job, cache)) {
            thumb_enqueue(job.path, key);
            naps(1, 500);
        }
        fflush(stdout);
    }
}

void thumb_worker_start()
{
    if (thumb_worker.running)
        return;
    thumb_worker.running = true;
    make_cache_dir();
    thumb_worker.worker = std::thread(worker_loop);
    printf("[TV] worker started\n");
}

void thumb_worker_stop()
{
    thumb_worker.running = false;
    thumb_queue_wake();
    if (thumb_worker.worker.joinable())
        thumb_worker.worker.join();
    thumb_queue_clear();
    std::lock_guard<std::mutex> hold(thumb_worker.child_lock);
    if (thumb_worker.child <= 0)
        return;
    pid_t pid = thumb_worker.child;
    kill(pid, SIGKILL);
    int status = 0;
    pid_t r = 0;
    for (int i = 0; i < THUMB_REAP_TRIES && r == 0; i++) {
        r = waitpid(pid, &status, WNOHANG);
        if (r == 0)
            nap_ms(10);
    }
    // SIGKILL cannot be ignored: one blocking wait leaves no zombie behind.
    if (r == 0)
        r = waitpid(pid, &status, 0);
    if (r == pid)
        judge(status, true);
    thumb_worker.child = 0;
    thumb_worker.output.clear();
    thumb_worker.key.clear();
}

bool thumb_worker_running() { return thumb_worker.running; }

int thumb_worker_child()
{
    std::lock_guard<std::mutex> hold(thumb_worker.child_lock);
    return thumb_worker.child;
}
