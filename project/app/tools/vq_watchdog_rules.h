// Service watchdog: the table of watched services, what a pass does with a row (the
// start spacing, the hold during a factory test, the flapping rule) on a monotonic
// clock, and the /proc name search.
#pragma once
#include <cstdint>
#include "tools_pid.h"

#include <ctime>
#include <string>
#include <sys/types.h>

#define WDT_INTERVAL_S 5
#define WDT_SPACING_MS 10000
#define WDT_FLAP_COUNT 5
#define WDT_FLAP_WINDOW_S 60
#define WDT_BIN_DIR "/oem/usr/bin"
#define WDT_RUN_DIR "/var/run"
#define WDT_PID_FILE "/var/run/vq_watchdog.pid"

// The factory programs' start mark as the watchdog read it: present, and its modification
// time. A factory program started since an earlier reading when the mark is present now
// and was missing then or had another time (any other, not only a later one: a clock set
// back in between changes nothing).
struct wdt_mark_t {
    int32_t present;
    struct timespec time;
};

struct wdt_service_t {
    const char *name;
    const char *args;
    int32_t nice;
    int32_t stop_during_factory_test;
    int64_t last_restart;                  // monotonic ms of the last start attempt; 0 = never
    int64_t restart_times[WDT_FLAP_COUNT]; // ring of the last attempts that counted (0 = empty slot)
    int32_t restart_index;
    int32_t gave_up;       // no more start attempts; a held row is still held during a factory test
    int32_t factory_seen;  // held rows: a pass saw a factory test program since the last attempt
    wdt_mark_t mark;       // held rows: the start mark as read at the last attempt (at first, at
                           // the watchdog's start)
};

#define WDT_SERVICE_COUNT 6
// The watched services, in the order of every pass.
void wdt_services_init(wdt_service_t (&table)[WDT_SERVICE_COUNT]);

enum wdt_step_t { WDT_STEP_NONE, WDT_STEP_HOLD, WDT_STEP_START };
// Whether a pass looks at the row at all: a row given up is looked at only while it
// may have to be held stopped during a factory test.
bool wdt_row_watched(const wdt_service_t &svc);
// What a pass does with a watched row whose program is executable: alive is its pid
// file's process, factory_test whether a factory test program runs. A held row notes
// every pass that sees a factory test, also one that leaves the row alone for the start
// spacing. HOLD: stop the service and start nothing (also a row given up); START: a
// start attempt.
wdt_step_t wdt_pass_step(wdt_service_t &svc, int64_t now_ms, bool alive, bool factory_test);
// Records a start attempt at now_ms, with the start mark read before it. Every attempt
// counts toward the flapping rule, except on a held row when a factory program started
// since the previous attempt (the mark changed, or a pass saw one running): the service
// was stopped, it did not fail. True when it makes the service flapping (given up).
bool wdt_record_attempt(wdt_service_t &svc, int64_t now_ms, const wdt_mark_t &mark);

// "start-stop-daemon -S -b -m -N <nice> -p /var/run/<name>.pid -x /oem/usr/bin/<name> -- <args>".
std::string wdt_start_command(const wdt_service_t &svc);

// First process under proc_root whose comm equals one of the names (nullptr-ended);
// its pid, 0 when none, -1 when proc_root cannot be opened.
pid_t wdt_find_process(const char *proc_root, const char *const *names);
