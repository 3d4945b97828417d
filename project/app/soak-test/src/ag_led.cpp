// Soak LED cycle: the LED daemon is frozen and the strip steps through five colour
// pairs, one a second, for at most two hours; at the end the strip goes dark and the
// daemon resumes.
#include "ag_hw.h"
#include "ag_log.h"
#include "ag_worker.h"
#include "ag_workflow.h"
#include "sysfs_attr.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#define AG_LED_SET "/sys/class/sk6812/fpv/set_led"
#define AG_LED_COUNT 22
#define AG_LED_FILL_FIRST 4
#define AG_LED_FILL_LAST 17
#define AG_LED_MAX_STEPS 7200
#define AG_LED_STEPS 5
#define AG_LED_DAEMON "vq_rgbled"
#define AG_LED_FROZEN_MAX 8

struct ag_colour_t {
    const char *name;
    int r, g, b;
};

static const ag_colour_t kBattery[4] = {
    {"green", 0, 80, 0}, {"yellow", 80, 80, 0}, {"red", 80, 0, 0}, {"off", 0, 0, 0}};
static const ag_colour_t kFill[AG_LED_STEPS] = {
    {"red", 80, 0, 0}, {"green", 0, 80, 0}, {"blue", 0, 0, 80}, {"white", 80, 80, 80}, {"off", 0, 0, 0}};

static struct {
    ag_worker_t worker;
    // The LED daemons frozen at the cycle's start, 0 in unused slots; read by the
    // crash handler, so plain lock-free words.
    std::atomic<pid_t> frozen[AG_LED_FROZEN_MAX];
} g_led;

// True while the process is stopped (state T in its stat line).
static bool led_proc_stopped(pid_t pid)
{
    char path[40], text[256];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    if (sysfs_read_text(path, text, sizeof text, nullptr) != 0)
        return false;
    const char *paren = strrchr(text, ')');
    return paren && paren[1] == ' ' && paren[2] == 'T';
}

// The daemons about to be frozen, for the crash handler and in the rest note; one that
// someone else stopped before is not this run's to resume.
static void led_note_frozen()
{
    pid_t pids[AG_LED_FROZEN_MAX] = {};
    int n = proc_list_by_comm(AG_LED_DAEMON, pids, AG_LED_FROZEN_MAX);
    std::string rest;
    for (int i = 0; i < AG_LED_FROZEN_MAX; i++) {
        if (i < n && led_proc_stopped(pids[i]))
            pids[i] = 0;
        g_led.frozen[i] = pids[i];
        if (pids[i] > 0)
            rest += (rest.empty() ? "" : " ") + std::to_string(pids[i]);
    }
    if (!rest.empty())
        ag_rest_set(AG_REST_LED_DAEMON, rest.c_str());
}

void led_cycle_resume_daemon()
{
    for (int i = 0; i < AG_LED_FROZEN_MAX; i++) {
        pid_t pid = g_led.frozen[i].load();
        if (pid > 0)
            kill(pid, SIGCONT);
    }
}

int led_daemon_resume_noted(const char *pids)
{
    for (const char *p = pids; *p;) {
        char *end;
        long pid = strtol(p, &end, 10);
        if (end == p)
            break;
        p = end;
        char comm[32];
        std::string path = "/proc/" + std::to_string(pid) + "/comm";
        // A pid the daemon no longer holds may name another process by now.
        if (pid > 1 && sysfs_read_text(path.c_str(), comm, sizeof comm, nullptr) == 0 &&
            strcmp(comm, AG_LED_DAEMON "\n") == 0)
            kill((pid_t)pid, SIGCONT);
    }
    return 0;
}

void led_strip_set(int br, int bg, int bb, int fr, int fg, int fb)
{
    for (int i = 0; i < AG_LED_COUNT; i++) {
        bool fill = i >= AG_LED_FILL_FIRST && i <= AG_LED_FILL_LAST;
        char text[48];
        snprintf(text, sizeof text, "%d %d %d %d\n", i, fill ? fr : br, fill ? fg : bg, fill ? fb : bb);
        sysfs_write_text(AG_LED_SET, text, nullptr); // a missing strip is not an error here
    }
}

static bool led_keep_going()
{
    return g_led.worker.run && !ag_should_stop();
}

static void *led_cycle_thread(void *)
{
    AG_LOGI("led: thread up");
    led_note_frozen();
    int rc = system("killall -STOP vq_rgbled 2>/dev/null"); // no daemon: nothing to freeze
    (void)rc;
    int count = 0;
    while (led_keep_going() && count < AG_LED_MAX_STEPS) {
        for (int step = 0; step < AG_LED_STEPS; step++) {
            if (!led_keep_going() || count >= AG_LED_MAX_STEPS)
                break;
            const ag_colour_t &bat = kBattery[step & 3];
            const ag_colour_t &fill = kFill[step];
            led_strip_set(bat.r, bat.g, bat.b, fill.r, fill.g, fill.b);
            AG_LOGI("led: batt=%-6s fill=%-5s", bat.name, fill.name);
            for (int i = 0; i < 5 && led_keep_going(); i++)
                ag_worker_sleep(&g_led.worker, 200);
            count++;
        }
    }
    led_strip_set(0, 0, 0, 0, 0, 0);
    rc = system("killall -CONT vq_rgbled 2>/dev/null");
    (void)rc;
    for (std::atomic<pid_t> &pid : g_led.frozen)
        pid = 0;
    ag_rest_drop(AG_REST_LED_DAEMON);
    AG_LOGI("led: thread exit");
    return nullptr;
}

int led_cycle_start()
{
    if (ag_worker_start(&g_led.worker, led_cycle_thread) != 0) {
        AG_LOGE("led: pthread_create failed");
        return -1;
    }
    return 0;
}

int led_cycle_stop()
{
    return ag_worker_stop(&g_led.worker);
}
