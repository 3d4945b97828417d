// Thumbnail cache names against hand-computed FNV-1a 64 values, and the job queue: the
// duplicate check (also from two threads at once), the 128-entry limit, free entries
// taken first, the worker's take that ends when running is cleared.
#include "thumbnails.h"
#include "thumbnails_queue.h"

#include <gtest/gtest.h>
#include <thread>

TEST(ThumbCache, KeysAndPaths)
{
    struct {
        const char *name;
        const char *key;
    } cases[] = {
        {"", "cbf29ce484222325"},
        {"a", "af63dc4c8601ec8c"},
        {"foobar", "85944171f73967e8"},
        {"260101_1200_001.mp4", "9b46663dcd9f7f6c"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(thumb_key(c.name), c.key) << c.name;
    EXPECT_EQ(thumb_cache_path("9b46663dcd9f7f6c"), "/mnt/sdcard/.video_thumbs/9b46663dcd9f7f6c.bgra");
}

static std::string key_of(int i)
{
    char name[32];
    snprintf(name, sizeof(name), "video_%03d.mp4", i);
    return thumb_key(name);
}

TEST(ThumbQueue, DuplicatesLimitAndOrder)
{
    std::atomic<bool> running{true};
    thumb_job_t job;
    thumb_queue_clear();
    thumb_enqueue("/v/a.mp4", key_of(0));
    thumb_enqueue("/v/a.mp4", key_of(0));
    EXPECT_EQ(thumb_queue_jobs(), 1);
    for (int i = 1; i < THUMB_QUEUE_LEN + 5; i++)
        thumb_enqueue(("/v/" + std::to_string(i) + ".mp4").c_str(), key_of(i));
    EXPECT_EQ(thumb_queue_jobs(), THUMB_QUEUE_LEN);

    // The lowest entry goes first; the next job takes the entry it freed.
    ASSERT_TRUE(thumb_queue_take(running, &job));
    EXPECT_STREQ(job.path, "/v/a.mp4");
    EXPECT_EQ(job.key, key_of(0));
    thumb_enqueue("/v/late.mp4", key_of(500));
    thumb_enqueue("/v/dropped.mp4", key_of(501));
    EXPECT_EQ(thumb_queue_jobs(), THUMB_QUEUE_LEN);
    ASSERT_TRUE(thumb_queue_take(running, &job));
    EXPECT_STREQ(job.path, "/v/late.mp4");
    ASSERT_TRUE(thumb_queue_take(running, &job));
    EXPECT_STREQ(job.path, "/v/1.mp4");
    // A taken job's key may be queued again.
    thumb_enqueue("/v/a.mp4", key_of(0));
    EXPECT_EQ(thumb_queue_jobs(), THUMB_QUEUE_LEN - 1);

    // A path the entry cannot hold is refused, not cut.
    std::string long_path = "/" + std::string(THUMB_PATH_MAX, 'x');
    thumb_queue_clear();
    thumb_enqueue(long_path.c_str(), key_of(1));
    EXPECT_EQ(thumb_queue_jobs(), 0);
}

TEST(ThumbQueue, ConcurrentDuplicatesQueueOnce)
{
    for (int round = 0; round < 50; round++) {
        thumb_queue_clear();
        auto add = [] {
            for (int i = 0; i < 20; i++)
                thumb_enqueue("/v/same.mp4", key_of(7));
        };
        std::thread a(add), b(add);
        a.join();
        b.join();
        ASSERT_EQ(thumb_queue_jobs(), 1) << "round " << round;
    }
}

TEST(ThumbQueue, TakeEndsWhenStopped)
{
    thumb_queue_clear();
    std::atomic<bool> running{true};
    std::atomic<int> result{-1};
    std::thread taker([&] {
        thumb_job_t job;
        result = thumb_queue_take(running, &job) ? 1 : 0;
    });
    running = false;
    thumb_queue_wake();
    taker.join();
    EXPECT_EQ(result, 0);

    // A queued job is taken at once; a cleared flag ends the wait before it.
    running = true;
    thumb_enqueue("/v/x.mp4", key_of(3));
    thumb_job_t job;
    EXPECT_TRUE(thumb_queue_take(running, &job));
    running = false;
    thumb_enqueue("/v/y.mp4", key_of(4));
    EXPECT_FALSE(thumb_queue_take(running, &job));
}
