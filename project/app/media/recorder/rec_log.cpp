// Recorder log lines with their monotonic time stamp and module tag; each line is
// written whole and flushed at once.
#include "rec_log.h"

#include <stdarg.h>
#include <string>
#include <time.h>

static struct {
    FILE *sink;
} rec_log_state;

static void rec_log_line(bool err, bool stamp, const char *tag, const char *fmt, va_list ap)
{
    char prefix[64];
    if (stamp) {
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        snprintf(prefix, sizeof prefix, "[%ld.%03ld][%s]%s ", (long)ts.tv_sec, ts.tv_nsec / 1000000L, tag,
                 err ? "[ERROR]" : "");
    } else {
        snprintf(prefix, sizeof prefix, "[%s]%s ", tag, err ? "[ERROR]" : "");
    }
    va_list copy;
    va_copy(copy, ap);
    int n = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string line(prefix);
    if (n > 0) {
        size_t at = line.size();
        line.resize(at + (size_t)n + 1);
        vsnprintf(&line[at], (size_t)n + 1, fmt, ap);
        line.resize(at + (size_t)n);
    }
    FILE *out = rec_log_state.sink ? rec_log_state.sink : err ? stderr : stdout;
    fwrite(line.data(), 1, line.size(), out);
    fflush(out);
}

#define REC_LOG_BODY(err, stamp)                                                                                       \
    va_list ap;                                                                                                        \
    va_start(ap, fmt);                                                                                                 \
    rec_log_line(err, stamp, tag, fmt, ap);                                                                            \
    va_end(ap)

void rec_log(const char *tag, const char *fmt, ...) { REC_LOG_BODY(false, true); }
void rec_err(const char *tag, const char *fmt, ...) { REC_LOG_BODY(true, true); }
void rec_log_bare(const char *tag, const char *fmt, ...) { REC_LOG_BODY(false, false); }
void rec_err_bare(const char *tag, const char *fmt, ...) { REC_LOG_BODY(true, false); }

void rec_log_redirect(FILE *out)
{
    rec_log_state.sink = out;
}
