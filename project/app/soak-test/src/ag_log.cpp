// Soak log line and its console mirror on the SD card. Each line is formatted once and
// written with one call and a flush to every sink, so lines from threads do not mix.
#include "ag_log.h"

#include "ag_types.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

static struct {
    std::mutex lock; // guards mirror
    FILE *mirror;
    std::atomic<int> mirror_fd{-1};
} g_log;

static const char *const kLevelWord[] = {"I", "W", "E"};

void ag_log(ag_log_level_t level, const char *fmt, ...)
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm;
    localtime_r(&ts.tv_sec, &tm);
    char line[2048];
    int n = snprintf(line, sizeof line, "[%02d:%02d:%02d.%03ld][AG][%s] ", tm.tm_hour, tm.tm_min,
                     tm.tm_sec, ts.tv_nsec / 1000000, kLevelWord[level < 0 || level > 2 ? 2 : level]);
    // Room for the message, keeping one byte for the newline; a longer one is cut.
    int room = (int)sizeof line - n - 1;
    va_list ap;
    va_start(ap, fmt);
    int m = vsnprintf(line + n, (size_t)room, fmt, ap);
    va_end(ap);
    size_t len = (size_t)n + (size_t)(m < 0 ? 0 : (m < room ? m : room - 1));
    line[len++] = '\n';
    FILE *out = level == AG_LOG_I ? stdout : stderr;
    fwrite(line, 1, len, out);
    fflush(out);
    std::lock_guard<std::mutex> hold(g_log.lock);
    if (g_log.mirror) {
        fwrite(line, 1, len, g_log.mirror);
        fflush(g_log.mirror);
    }
}

void debug_log_open()
{
    // Close-on-exec: a spawned recorder or player must not hold the card's log open.
    FILE *f = fopen(AG_DEBUG_LOG_PATH, "we");
    if (!f) {
        fprintf(stderr, "[AG] WARN: cannot open %s\n", AG_DEBUG_LOG_PATH);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(g_log.lock);
        g_log.mirror = f;
        g_log.mirror_fd = fileno(f);
    }
    printf("[AG] log file: %s\n", AG_DEBUG_LOG_PATH);
    fflush(stdout);
}

void debug_log_close()
{
    std::lock_guard<std::mutex> hold(g_log.lock);
    if (g_log.mirror) {
        g_log.mirror_fd = -1;
        fclose(g_log.mirror);
        g_log.mirror = nullptr;
    }
}

int debug_log_fd()
{
    return g_log.mirror_fd.load();
}
