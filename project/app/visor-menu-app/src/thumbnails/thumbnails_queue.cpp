// Thumbnail job queue: 128 entries of video path and key with a used flag, and a count
// at the high end, and the keys whose thumb_maker run failed, which it refuses until
// they are forgotten; one mutex guards all of it, including the duplicate check.
#include "thumbnails_queue.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

struct thumb_entry_t {
    thumb_job_t job;
    bool used;
};

static struct {
    std::mutex lock;
    std::condition_variable wake;
    thumb_entry_t entries[THUMB_QUEUE_LEN];
    int count; // entries in use lie below it (some below it may be free)
    std::vector<std::string> failed; // oldest first, at most THUMB_FAILED_MAX
} thumb_queue;

static bool failed_has(const std::string &key)
{
    for (const std::string &k : thumb_queue.failed)
        if (k == key)
            return true;
    return false;
}

void thumb_enqueue(const char *video_path, const std::string &key)
{
    if (strlen(video_path) > THUMB_PATH_MAX || key.size() != THUMB_KEY_LEN) {
        printf("[TV] skip (path too long): %s\n", video_path);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(thumb_queue.lock);
        if (failed_has(key))
            return;
        int free_at = -1;
        for (int i = 0; i < thumb_queue.count; i++) {
            const thumb_entry_t &e = thumb_queue.entries[i];
            if (e.used && key == e.job.key)
                return;
            if (!e.used && free_at < 0)
                free_at = i;
        }
        if (free_at < 0) {
            if (thumb_queue.count >= THUMB_QUEUE_LEN)
                return;
            free_at = thumb_queue.count++;
        }
        thumb_entry_t &e = thumb_queue.entries[free_at];
        snprintf(e.job.path, sizeof(e.job.path), "%s", video_path);
        snprintf(e.job.key, sizeof(e.job.key), "%s", key.c_str());
        e.used = true;
    }
    thumb_queue.wake.notify_one();
}

bool thumb_request(const char *video_path, const std::string &key)
{
    if (thumb_cache_valid(key))
        return true;
    thumb_enqueue(video_path, key);
    return false;
}

int thumb_queue_jobs()
{
    std::lock_guard<std::mutex> hold(thumb_queue.lock);
    int n = 0;
    for (int i = 0; i < thumb_queue.count; i++)
        n += thumb_queue.entries[i].used ? 1 : 0;
    return n;
}

bool thumb_queue_take(const std::atomic<bool> &running, thumb_job_t *job)
{
    std::unique_lock<std::mutex> hold(thumb_queue.lock);
    for (;;) {
        if (!running)
            return false;
        for (int i = 0; i < thumb_queue.count; i++) {
            thumb_entry_t &e = thumb_queue.entries[i];
            if (e.used) {
                *job = e.job;
                e.used = false;
                return true;
            }
        }
        thumb_queue.wake.wait(hold);
    }
}

void thumb_queue_wake()
{
    { std::lock_guard<std::mutex> hold(thumb_queue.lock); }
    thumb_queue.wake.notify_all();
}

void thumb_queue_clear()
{
    std::lock_guard<std::mutex> hold(thumb_queue.lock);
    memset(thumb_queue.entries, 0, sizeof(thumb_queue.entries));
    thumb_queue.count = 0;
}

void thumb_failed_add(const std::string &key)
{
    std::lock_guard<std::mutex> hold(thumb_queue.lock);
    if (failed_has(key))
        return;
    if (thumb_queue.failed.size() >= THUMB_FAILED_MAX)
        thumb_queue.failed.erase(thumb_queue.failed.begin());
    thumb_queue.failed.push_back(key);
}

bool thumb_failed(const std::string &key)
{
    std::lock_guard<std::mutex> hold(thumb_queue.lock);
    return failed_has(key);
}

void thumb_failed_forget()
{
    std::lock_guard<std::mutex> hold(thumb_queue.lock);
    thumb_queue.failed.clear();
}
