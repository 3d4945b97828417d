// Service watchdog: the table of watched services, the start-spacing and flapping
// rules on a monotonic clock and the /proc name search.
#pragma once
#include <cstdint>
#include "tools_pid.h"

#include <string>
#include <sys/types.h>

#define WDT_INTERVAL_S 5
#define WDT_SPACING_MS 10000
#define WDT_FLAP_COUNT 5
#define WDT_FLAP_WINDOW_S 60
#define WDT_BIN_DIR "/oem/usr/bin"
#define WDT_RUN_DIR "/var/run"
#define WDT_PID_FILE "/var/run/vq_watchdog.pid"

struct wdt_service_t {
    const char *name;
    const char *args;
    int32_t nice;
    int32_t stop_during_factory_test;
    int64_t last_restart;                  // monotonic ms of the last start attempt; 0 = never
    int64_t restart_times[WDT_FLAP_COUNT]; // ring of the last attempts (0 = empty slot)
    int32_t restart_index;
    int32_t gave_up;
};

#define WDT_SERVICE_COUNT 6
// The watched services, in the order of every pass.
void wdt_services_init(wdt_service_t (&table)[WDT_SERVICE_COUNT]);

// True when a start attempt is allowed now (not given up, 10 s since the last one).
bool wdt_may_attempt(const wdt_service_t &svc, int64_t now_ms);
// Records an attempt at now_ms; true when it makes the service flapping (given up).
bool wdt_record_attempt(wdt_service_t &svc, int64_t now_ms);

// "start-stop-daemon -S -b -m -N <nice> -p /var/run/<name>.pid -x /oem/usr/bin/<name> -- <args>".
std::string wdt_start_command(const wdt_service_t &svc);

// First process under proc_root whose comm equals one of the names (nullptr-ended);
// its pid, 0 when none, -1 when proc_root cannot be opened.
pid_t wdt_find_process(const char *proc_root, const char *const *names);
