// Helpers shared by the test items.
#include "item_util.h"

#include "stn_child.h"
#include "sysfs_attr.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "test_mgr.h"

// Small stateless helpers that read text files and command output and look after child processes.
// Files are opened with "e" so that a child started meanwhile does not inherit them across exec.
// Line ends are cut in place here for both item_first_line and item_run_lines, and item_child_stop
// polls through item_child_ended before it resorts to force.
static void strip_eol(char *s)
{
    size_t n = strlen(s);
    while (n > 0 && (s[n - 1] == '\n' || s[n - 1] == '\r'))
        s[--n] = '\0';
}

int item_first_line(const char *path, char *buf, size_t size)
{
    if (size == 0)
        return -1;
    // Emptied before the open, so the caller gets a valid string even when the file is missing.
    buf[0] = '\0';
    FILE *f = fopen(path, "re");
    if (!f)
        return -1;
    if (!fgets(buf, (int)size, f))
        buf[0] = '\0';
    fclose(f);
    strip_eol(buf);
    return buf[0] ? 0 : -1;
}

int item_whitelist_load(const char *path, std::vector<std::string> &entries)
{
    entries.clear();
    FILE *f = fopen(path, "re");
    if (!f)
        return -1;
    char line[256];
    while (fgets(line, sizeof line, f)) {
        char *p = line;
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f')
            p++;
        // Tested after the leading blanks are skipped, so an indented "#" line is ignored too; a
        // "#" later in a line stays part of the entry.
        if (*p == '\0' || *p == '#')
            continue;
        size_t n = strlen(p);
        while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\t' || p[n - 1] == '\r' || p[n - 1] == '\n' ||
                         p[n - 1] == '\v' || p[n - 1] == '\f'))
            p[--n] = '\0';
        entries.emplace_back(p);
    }
    fclose(f);
    return 0;
}

int item_read_int(const char *path, int *value)
{
    char buf[32];
    FILE *f = fopen(path, "re");
    if (!f)
        return -1;
    bool ok = fgets(buf, sizeof buf, f) != nullptr;
    fclose(f);
    if (!ok)
        return -1;
    char *end = nullptr;
    errno = 0;
    long v = strtol(buf, &end, 10);
    // Needs at least one digit but ignores what follows: "42\n" and "42 mV" both give 42. On
    // failure *value is left untouched.
    if (end == buf || errno != 0)
        return -1;
    *value = (int)v;
    return 0;
}

int item_write_int_line(const char *path, int value)
{
    char text[24];
    snprintf(text, sizeof text, "%d\n", value);
    return sysfs_write_text(path, text, nullptr);
}

int item_run_lines(const char *cmd, const std::function<bool(const std::string &)> &each_line)
{
    FILE *p = stn_child_popen(cmd);
    if (!p)
        return -1;
    char line[512];
    bool reading = true;
    while (fgets(line, sizeof line, p)) {
        // Keeps reading after each_line has said stop, so the command neither blocks on a full
        // pipe nor dies of a closed one.
        if (!reading)
            continue;
        strip_eol(line);
        reading = each_line(line);
    }
    return stn_child_pclose(p);
}

int item_child_ended(pid_t pid, int *status)
{
    int st = 0;
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (status)
        *status = r == pid ? st : 0;
    if (r == pid)
        return 1;
    if (r == 0)
        return 0;
    // ECHILD means there is no such child left to wait for, so it counts as ended, with *status 0.
    return errno == ECHILD ? 1 : -1;
}

void item_child_stop(pid_t pid, int tries, int interval_ms)
{
    // kill() treats 0 and negative ids as process groups or broadcasts, so they must not get
    // through.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < tries; i++) {
        // A wait error also ends the stop. With 20 tries 50 ms apart, SIGKILL comes after about
        // one second.
        if (item_child_ended(pid) != 0)
            return;
        test_sleep_ms(interval_ms);
    }
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}
