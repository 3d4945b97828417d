// Soak clocks: monotonic and boot time in milliseconds, the wall clock, the local time
// stamps and the abortable sleep. One table of clock operations, replaceable in tests.
#include "ag_hw.h"
#include "ag_workflow.h"

#include <atomic>
#include <cerrno>
#include <ctime>

static int64_t clock_ms(clockid_t id)
{
    struct timespec ts;
    clock_gettime(id, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static int64_t sys_mono_ms() { return clock_ms(CLOCK_MONOTONIC); }
static int64_t sys_boot_ms() { return clock_ms(CLOCK_BOOTTIME); }
static time_t sys_wall_now() { return time(nullptr); }

static void sys_sleep_ms(int ms)
{
    struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

static const ag_clock_ops_t kSystemClock = {sys_mono_ms, sys_boot_ms, sys_wall_now, sys_sleep_ms};

static std::atomic<const ag_clock_ops_t *> g_clock{&kSystemClock};

void ag_clock_override(const ag_clock_ops_t *ops)
{
    g_clock = ops ? ops : &kSystemClock;
}

int64_t mono_ms() { return g_clock.load()->mono_ms(); }
int64_t boot_ms() { return g_clock.load()->boot_ms(); }
int64_t boot_s() { return g_clock.load()->boot_ms() / 1000; }
time_t ag_now() { return g_clock.load()->wall_now(); }
void ag_clock_sleep_slice(int ms) { g_clock.load()->sleep_ms(ms); }

static void fmt_local(time_t t, char *buf, int size, const char *form)
{
    if (!buf || size <= 0)
        return;
    struct tm tm;
    localtime_r(&t, &tm);
    if (strftime(buf, (size_t)size, form, &tm) == 0)
        buf[0] = '\0';
}

void fmt_file_stamp(time_t t, char *buf, int size) { fmt_local(t, buf, size, "%Y%m%d_%H%M%S"); }
void fmt_wall_time(time_t t, char *buf, int size) { fmt_local(t, buf, size, "%Y-%m-%d %H:%M:%S"); }

#define AG_SLEEP_SLICE_MS 50

void ag_sleep_ms(int ms)
{
    while (ms > 0) {
        if (ag_should_stop())
            return;
        int slice = ms < AG_SLEEP_SLICE_MS ? ms : AG_SLEEP_SLICE_MS;
        ag_clock_sleep_slice(slice);
        ms -= slice;
    }
}
