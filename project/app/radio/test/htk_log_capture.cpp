// Unit-test stand-in of htk_log(): lines are kept in memory, never sent to syslog.
#include "htk_log_capture.h"

#include "htk_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

static struct {
    std::mutex mutex;
    std::vector<std::string> lines;
} htk_log_capture;

void htk_log(int, const char *fmt, ...)
{
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    std::lock_guard<std::mutex> hold(htk_log_capture.mutex);
    htk_log_capture.lines.push_back(text);
}

std::vector<std::string> &htk_log_lines() { return htk_log_capture.lines; }

bool htk_logged(const std::string &needle)
{
    std::lock_guard<std::mutex> hold(htk_log_capture.mutex);
    for (const std::string &l : htk_log_capture.lines)
        if (l.find(needle) != std::string::npos)
            return true;
    return false;
}
