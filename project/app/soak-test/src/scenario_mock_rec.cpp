// Mock recorder of a dry run: a thread that writes a 1 MiB pattern every 250 ms
// (about 4 MB/s) into segment files of two minutes in the recording folder, evicting
// the oldest recording but its own segment while the card runs low or is full.
#include "ag_hw.h"
#include "ag_log.h"
#include "ag_types.h"
#include "scenario.h"

#include <atomic>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <time.h>

#define MOCK_REC_BUF_BYTES (1024 * 1024)
#define MOCK_REC_SEGMENT_MS 120000
#define MOCK_REC_WRITE_PERIOD_MS 250

static struct {
    // Both the loop condition of the thread and the mark that a mock recording is on.
    std::atomic<bool> run;
    std::thread thread;
} mock_rec;

// Names have one-second resolution, and tm_year counts from 1900 and tm_mon from 0. Segments start
// at least 120 s apart by the monotonic clock, so names differ while the wall clock runs steadily.
static void mock_rec_segment_name(char *buf, size_t size)
{
    time_t now = ag_now();
    struct tm tm;
    localtime_r(&now, &tm);
    snprintf(buf, size, AG_VIDEO_DIR "/aging_mock_%04d%02d%02d_%02d%02d%02d.mp4", tm.tm_year + 1900,
             tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

static void mock_rec_thread()
{
    if (mkdir(AG_VIDEO_DIR, 0755) != 0 && errno != EEXIST)
        AG_LOGW("mock_rec: mkdir %s: %s", AG_VIDEO_DIR, strerror(errno));
    unsigned char *buf = (unsigned char *)malloc(MOCK_REC_BUF_BYTES);
    if (!buf) {
        AG_LOGE("mock_rec: malloc %d bytes failed", MOCK_REC_BUF_BYTES);
        return;
    }
    for (int i = 0; i < MOCK_REC_BUF_BYTES; i++)
        buf[i] = (unsigned char)(i % 256);
    char name[128];
    mock_rec_segment_name(name, sizeof name);
    AG_LOGI("mock_rec: thread up, first segment=%s", name);
    // A failed open is not handled here: a null f sends the first pass into the reopening branch
    // below.
    FILE *f = fopen(name, "wbe");
    int64_t segment_start = mono_ms();
    double total = 0;
    int segment = 0;
    while (mock_rec.run) {
        // False without an open file or once the segment is full-length: at 119999 ms the pass
        // still writes, at 120000 ms it rolls over.
        bool write_now = f && mono_ms() - segment_start < MOCK_REC_SEGMENT_MS;
        if (!write_now) {
            if (f && mono_ms() - segment_start >= MOCK_REC_SEGMENT_MS) {
                fclose(f);
                f = nullptr;
                mock_rec_segment_name(name, sizeof name);
                segment++;
                AG_LOGI("mock_rec: new segment[%d] %s, total_written=%.1f MB", segment, name, total / 1048576.0);
                segment_start = mono_ms();
            }
            int64_t free_bytes = sd_free_bytes();
            // Checked only when a file is about to be opened. The cast makes a negative value
            // huge, so it evicts nothing.
            if ((uint64_t)free_bytes < AG_SD_LOW_BYTES) {
                AG_LOGI("mock_rec: free=%.1f GB < %.1f GB → proactive evict", (double)free_bytes / 1073741824.0,
                        (double)AG_SD_LOW_BYTES / 1073741824.0);
                // name is already the new segment here, so the one just closed may be evicted if
                // it is the oldest.
                AG_LOGI("mock_rec: proactive evict deleted %d file(s)", evict_oldest_except(name));
            }
            // After a failed open or a full card the name is unchanged, and "w" starts that same
            // file empty.
            f = fopen(name, "wbe");
            if (!f) {
                int err = errno;
                AG_LOGW("mock_rec: fopen %s failed: %s", name, strerror(err));
                if (err == ENOSPC)
                    AG_LOGI("mock_rec: ENOSPC → evict_oldest deleted %d file(s)", evict_oldest_except(name));
                ag_sleep_ms(MOCK_REC_WRITE_PERIOD_MS);
                continue;
            }
        }
        size_t n = fwrite(buf, 1, MOCK_REC_BUF_BYTES, f);
        // The flush brings a full card to light in this pass instead of leaving data in the stdio
        // buffer.
        if (n > 0 && fflush(f) == 0) {
            total += (double)n;
        } else {
            int err = errno;
            AG_LOGW("mock_rec: write failed: %s", strerror(err));
            if (err == ENOSPC) {
                // Closed before evicting; the null f makes the next pass reopen. Other errors keep
                // the file open and simply try again.
                fclose(f);
                f = nullptr;
                AG_LOGI("mock_rec: ENOSPC on write → evict_oldest deleted %d file(s)", evict_oldest_except(name));
            }
        }
        ag_sleep_ms(MOCK_REC_WRITE_PERIOD_MS);
    }
    if (f)
        fclose(f);
    free(buf);
    AG_LOGI("mock_rec: thread exit, total_written=%.1f MB", total / 1048576.0);
}

int mock_rec_start()
{
    if (mock_rec.run)
        return 0;
    // Set before the thread exists, or its loop could see false and end at once.
    mock_rec.run = true;
    try {
        // Assigning over a joinable std::thread would end the program, so a restart relies on
        // mock_rec_stop having joined the last one.
        mock_rec.thread = std::thread(mock_rec_thread);
    } catch (const std::system_error &) {
        mock_rec.run = false;
        AG_LOGE("mock_rec: pthread_create failed");
        return -1;
    }
    AG_LOGI("mock_rec: started (~4 MB/s, segment every %ds)", MOCK_REC_SEGMENT_MS / 1000);
    return 0;
}

// The join waits for the current pass, its sleep included, so the segment is closed on return. A
// repeated call finds nothing to join and returns.
void mock_rec_stop()
{
    if (!mock_rec.run && !mock_rec.thread.joinable())
        return;
    mock_rec.run = false;
    if (mock_rec.thread.joinable())
        mock_rec.thread.join();
    AG_LOGI("mock_rec: stopped");
}
