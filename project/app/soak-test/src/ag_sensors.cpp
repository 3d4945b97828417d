// Soak readers: thermal zones, available memory, load average, DP connector status and
// the kernel log's critical lines. Each gives -1 when its source is unreadable.
#include "ag_hw.h"
#include "ag_log.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>

// Reads the device's health from sysfs, procfs and the kernel log for the soak's checks. Each
// reader opens its source, takes one value and closes it again, so no state is kept between calls.
// The sysfs readers go through sysfs_read_str and sysfs_read_int, which log their own failures and
// strip the line end.
#define AG_THERMAL_DIR "/sys/class/thermal"
#define AG_DMESG_CMD "dmesg -t 2>/dev/null | tail -n 200"

// Walks the zones in directory order, which need not be numeric, and takes the first whose type
// contains the pattern in any letter case. A matching zone with an unreadable temperature is
// passed over, so a later match can still answer.
int thermal_read(const char *pattern)
{
    DIR *d = opendir(AG_THERMAL_DIR);
    if (!d)
        return -1;
    int result = -1;
    while (struct dirent *e = readdir(d)) {
        if (strncmp(e->d_name, "thermal_zone", 12) != 0)
            continue;
        char path[300], type[64];
        snprintf(path, sizeof path, AG_THERMAL_DIR "/%s/type", e->d_name);
        if (sysfs_read_str(path, type, sizeof type) < 0 || !strcasestr(type, pattern))
            continue;
        snprintf(path, sizeof path, AG_THERMAL_DIR "/%s/temp", e->d_name);
        int milli;
        if (sysfs_read_int(path, &milli) == 0) {
            // The division drops the fraction: 48750 becomes 48.
            result = milli / 1000;
            break;
        }
    }
    closedir(d);
    return result;
}

int cpu_temp_read() { return thermal_read("cpu"); }
int fpga_temp_read() { return thermal_read("fpga"); }

long mem_available_kb()
{
    FILE *f = fopen("/proc/meminfo", "re");
    if (!f)
        return -1;
    long kb = -1;
    char line[256];
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, "MemAvailable:", 13) == 0) {
            char *end = nullptr;
            long v = strtol(line + 13, &end, 10);
            // strtol skips the padding before the number and stops at the unit; with no digits end
            // stays at the start and kb remains -1.
            if (end != line + 13)
                kb = v;
            break;
        }
    }
    fclose(f);
    return kb;
}

// The first number of /proc/loadavg times 100, truncated; parsed as text so that no
// rounding of a binary fraction takes a hundredth away.
int loadavg_x100()
{
    FILE *f = fopen("/proc/loadavg", "re");
    if (!f)
        return -1;
    char text[64] = "";
    bool ok = fgets(text, sizeof text, f) != nullptr;
    fclose(f);
    if (!ok || !isdigit((unsigned char)text[0]))
        return -1;
    char *end = nullptr;
    long whole = strtol(text, &end, 10);
    const char *p = end;
    int frac = 0;
    if (*p == '.') {
        p++;
        // Runs twice even when a digit is missing, so the fraction is always in hundredths: "1.29"
        // gives 129 and "0.5" gives 50.
        for (int i = 0; i < 2; i++) {
            frac *= 10;
            if (isdigit((unsigned char)*p))
                frac += *p++ - '0';
        }
    }
    return (int)(whole * 100 + frac);
}

// The first connector that exists and can be read decides, and later paths are then not looked at.
// Testing for existence first keeps absent connectors from logging an open failure. The comparison
// is for the whole word because "disconnected" also contains "connected".
int dp_status_read()
{
    static const char *const kPaths[] = {
        "/sys/class/drm/card0-DP-1/status",
        "/sys/class/drm/card0-DP-2/status",
        "/sys/class/drm/card1-DP-1/status",
    };
    for (const char *path : kPaths) {
        char text[32];
        if (path_exists(path) && sysfs_read_str(path, text, sizeof text) >= 0)
            return strcmp(text, "connected") == 0 ? 1 : 0;
    }
    return -1;
}

static bool is_critical(const char *line)
{
    static const char *const kWords[] = {"oops", "panic", "kernel bug", "hung task"};
    for (const char *w : kWords)
        if (strcasestr(line, w))
            return true;
    return false;
}

// Gives 1 when a critical line is among those the command prints and 0 when none is. Only the
// first one is logged.
int dmesg_scan_critical()
{
    FILE *p = popen(AG_DMESG_CMD, "r");
    if (!p)
        return -1;
    int found = 0;
    char line[1024];
    while (fgets(line, sizeof line, p)) {
        if (found)
            continue; // drain, so the command never blocks on a full pipe
        if (is_critical(line)) {
            size_t len = strlen(line);
            if (len > 0 && line[len - 1] == '\n')
                len--;
            AG_LOGW("dmesg critical: %.*s", (int)len, line);
            found = 1;
        }
    }
    pclose(p);
    return found;
}
