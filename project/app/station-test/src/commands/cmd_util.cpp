// Helpers shared by the command handlers: local-time texts, clock parsing and the first
// output line of a fixed command read through a pipe.
#include "cmd_util.h"
#include "stn_child.h"

#include <cstdio>
#include <cstring>
#include <sys/wait.h>

// Turns times into local text and back, and reads command output for handlers that need one line.
// Results go into buffers or structs the caller owns, and localtime_r keeps the C library's shared
// buffer out of use.
void cmd_time_text(time_t t, char *out, size_t size)
{
    struct tm tm;
    localtime_r(&t, &tm);
    strftime(out, size, "%Y-%m-%d %H:%M:%S", &tm);
}

struct tm cmd_local_now()
{
    time_t t = time(nullptr);
    struct tm tm;
    localtime_r(&t, &tm);
    return tm;
}

int cmd_clock_parse(const char *text, struct tm *tm)
{
    int y, mo, d, h, mi, s;
    memset(tm, 0, sizeof *tm);
    // Text after the seconds is ignored, so a clock line with a fraction or zone offset still
    // matches.
    if (sscanf(text, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) == 6) {
        tm->tm_year = y - 1900;
        tm->tm_mon = mo - 1;
        tm->tm_mday = d;
        tm->tm_hour = h;
        tm->tm_min = mi;
        tm->tm_sec = s;
        return 0;
    }
    memset(tm, 0, sizeof *tm);
    if (strptime(text, "%a %b %d %H:%M:%S %Y", tm))
        return 0;
    return -1;
}

long cmd_local_epoch(const struct tm *tm)
{
    // mktime rewrites its argument, so it works on a copy.
    struct tm copy = *tm;
    copy.tm_isdst = -1;
    return (long)mktime(&copy);
}

int cmd_first_output_line(const char *cmd, char *buf, size_t size, int *status)
{
    buf[0] = '\0';
    FILE *p = stn_child_popen(cmd);
    if (!p)
        return -1;
    int got = fgets(buf, (int)size, p) ? 1 : 0;
    char rest[256];
    // Reading to the end lets the command finish its output before the pipe is closed.
    while (fgets(rest, sizeof rest, p)) {
    }
    int st = stn_child_pclose(p);
    if (status)
        *status = st;
    if (got)
        buf[strcspn(buf, "\r\n")] = '\0';
    return got;
}

void cmd_trim_right(char *text)
{
    size_t n = strlen(text);
    while (n > 0 && strchr(" \t\r\n", text[n - 1]))
        text[--n] = '\0';
}
