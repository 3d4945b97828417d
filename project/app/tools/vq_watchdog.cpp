// vq_watchdog: keeps the six resident services running through start-stop-daemon,
// gives up a service that keeps dying, and keeps the menu program stopped while a
// factory test program (SoakTest or StationTest) has taken the device over.
#include "vq_watchdog_rules.h"
#include "factory_mark.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

static struct {
    volatile sig_atomic_t stop;
    wdt_service_t services[WDT_SERVICE_COUNT];
} wdt;

static const char *const wdt_factory_tests[] = {"SoakTest", "StationTest", nullptr};

static int64_t now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    int64_t ms = (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
    return ms > 0 ? ms : 1; // 0 means "never" in the service rows
}

static void wdt_on_signal(int) { wdt.stop = 1; }

static void sleep_ms(long ms)
{
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

// Up to `seconds` one-second steps, leaving early on the stop flag.
static void wdt_sleep(int seconds)
{
    for (int i = 0; i < seconds && !wdt.stop; i++)
        sleep_ms(1000);
}

static std::string pid_path(const wdt_service_t &svc)
{
    return std::string(WDT_RUN_DIR) + "/" + svc.name + ".pid";
}

// The menu row while a factory test runs: stop a running instance, start nothing.
static void wdt_hold_stopped(const wdt_service_t &svc, pid_t file_pid)
{
    const char *names[] = {svc.name, nullptr};
    pid_t p = wdt_find_process("/proc", names);
    if (p <= 0) {
        syslog(LOG_INFO, "[WDT] %s is down, aging/test active — leaving stopped", svc.name);
        return;
    }
    syslog(LOG_INFO, "[WDT] %s pid=%d alive, aging/test active — killing", svc.name, (int)p);
    kill(p, SIGTERM);
    sleep_ms(500);
    if (pid_alive(p))
        kill(p, SIGKILL);
    if (file_pid != p)
        unlink(pid_path(svc).c_str());
}

// The factory programs' start mark, which they touch before they stop the menu.
static wdt_mark_t wdt_mark_read()
{
    wdt_mark_t mark = {};
    mark.present = factory_mark_time(FACTORY_MARK_FILE, &mark.time) == 0;
    return mark;
}

static void wdt_start(wdt_service_t &svc)
{
    // Read before the start: a factory program that marks its start from here on stops
    // this instance, and the next attempt sees the change.
    wdt_mark_t mark = svc.stop_during_factory_test ? wdt_mark_read() : wdt_mark_t();
    std::string cmd = wdt_start_command(svc);
    syslog(LOG_WARNING, "[WDT] restarting %s (nice=%d): %s", svc.name, svc.nice, cmd.c_str());
    errno = 0;
    int status = system(cmd.c_str());
    if (status != 0) {
        int rc = status == -1 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : status;
        syslog(LOG_ERR, "[WDT] restart %s failed, rc=%d (%s)", svc.name, rc, strerror(errno));
    }
    if (wdt_record_attempt(svc, now_ms(), mark))
        syslog(LOG_ERR, "[WDT] %s is flapping (>=%d restarts in %ds), giving up", svc.name, WDT_FLAP_COUNT,
               WDT_FLAP_WINDOW_S);
}

static void wdt_check(wdt_service_t &svc)
{
    std::string prog = std::string(WDT_BIN_DIR) + "/" + svc.name;
    if (!wdt_row_watched(svc) || access(prog.c_str(), X_OK) != 0)
        return;
    pid_t pid = pid_file_read(pid_path(svc));
    bool alive = pid > 0 && pid_alive(pid);
    bool factory_test = svc.stop_during_factory_test && wdt_find_process("/proc", wdt_factory_tests) > 0;
    switch (wdt_pass_step(svc, now_ms(), alive, factory_test)) {
    case WDT_STEP_HOLD:
        wdt_hold_stopped(svc, pid);
        break;
    case WDT_STEP_START:
        if (pid > 0)
            syslog(LOG_WARNING, "[WDT] %s pid=%d is dead", svc.name, (int)pid);
        else
            syslog(LOG_WARNING, "[WDT] %s pid file missing", svc.name);
        wdt_start(svc);
        break;
    case WDT_STEP_NONE:
        break;
    }
}

// Exits with status 1 when another watchdog runs or the own pid file cannot be written.
static void wdt_claim_instance()
{
    pid_t other = pid_file_read(WDT_PID_FILE);
    if (other > 1 && other != getpid() && pid_alive(other)) {
        syslog(LOG_ERR, "[WDT] another instance is running (pid=%d)", (int)other);
        exit(1);
    }
    int fd = open(WDT_PID_FILE, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        syslog(LOG_ERR, "[WDT] cannot write %s: %s", WDT_PID_FILE, strerror(errno));
        exit(1);
    }
    dprintf(fd, "%d\n", (int)getpid());
    close(fd);
}

int main()
{
    openlog("vq_watchdog", LOG_PID, LOG_LOCAL0);
    syslog(LOG_INFO, "[WDT] starting, interval=%ds, items=%d", WDT_INTERVAL_S, WDT_SERVICE_COUNT);
    struct sigaction sa = {};
    sa.sa_handler = wdt_on_signal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGCHLD, SIG_DFL);
    wdt_services_init(wdt.services);
    wdt_claim_instance();
    for (wdt_service_t &svc : wdt.services)
        if (svc.stop_during_factory_test)
            svc.mark = wdt_mark_read();

    wdt_sleep(WDT_INTERVAL_S);
    while (!wdt.stop) {
        for (wdt_service_t &svc : wdt.services)
            if (!wdt.stop)
                wdt_check(svc);
        wdt_sleep(WDT_INTERVAL_S);
    }
    syslog(LOG_INFO, "[WDT] exiting");
    unlink(WDT_PID_FILE);
    closelog();
    return 0;
}
