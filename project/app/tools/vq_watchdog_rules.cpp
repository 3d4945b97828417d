// Service watchdog rules: the service table, the step a pass takes with a row, attempt
// spacing and the flapping ring, and the process search by name.
#include "vq_watchdog_rules.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

void wdt_services_init(wdt_service_t (&table)[WDT_SERVICE_COUNT])
{
    static const struct { const char *name, *args; int32_t nice, stop; } rows[WDT_SERVICE_COUNT] = {
        {"vq_devctl", "-d /dev/ttyS5", -10, 0}, {"vq_esp82_daemon", "", -10, 0}, {"vq_keyboard", "", 0, 0},
        {"vq_rgbled", "", 5, 0},                {"vq_fpga_link_mon", "", 0, 0}, {"visor_menu_app", "", 5, 1},
    };
    for (int i = 0; i < WDT_SERVICE_COUNT; i++) {
        table[i] = wdt_service_t();
        table[i].name = rows[i].name;
        table[i].args = rows[i].args;
        table[i].nice = rows[i].nice;
        table[i].stop_during_factory_test = rows[i].stop;
    }
}

bool wdt_row_watched(const wdt_service_t &svc) { return !svc.gave_up || svc.stop_during_factory_test; }

wdt_step_t wdt_pass_step(wdt_service_t &svc, int64_t now_ms, bool alive, bool factory_test)
{
    if (!wdt_row_watched(svc))
        return WDT_STEP_NONE;
    if (svc.stop_during_factory_test && factory_test)
        svc.factory_seen = 1;
    if (svc.last_restart != 0 && now_ms - svc.last_restart < WDT_SPACING_MS)
        return WDT_STEP_NONE;
    if (svc.stop_during_factory_test && factory_test)
        return WDT_STEP_HOLD;
    return alive || svc.gave_up ? WDT_STEP_NONE : WDT_STEP_START;
}

static bool wdt_mark_changed(const wdt_mark_t &before, const wdt_mark_t &now)
{
    if (!now.present)
        return false;
    return !before.present || now.time.tv_sec != before.time.tv_sec || now.time.tv_nsec != before.time.tv_nsec;
}

bool wdt_record_attempt(wdt_service_t &svc, int64_t now_ms, const wdt_mark_t &mark)
{
    svc.last_restart = now_ms;
    bool factory_start = svc.stop_during_factory_test && (svc.factory_seen || wdt_mark_changed(svc.mark, mark));
    svc.factory_seen = 0;
    svc.mark = mark;
    if (factory_start)
        return false;
    svc.restart_times[svc.restart_index] = now_ms;
    svc.restart_index = (svc.restart_index + 1) % WDT_FLAP_COUNT;
    for (int64_t t : svc.restart_times)
        if (t == 0 || now_ms - t > WDT_FLAP_WINDOW_S * 1000LL)
            return false;
    svc.gave_up = 1;
    return true;
}

std::string wdt_start_command(const wdt_service_t &svc)
{
    char cmd[512];
    snprintf(cmd, sizeof cmd, "start-stop-daemon -S -b -m -N %d -p %s/%s.pid -x %s/%s -- %s", svc.nice, WDT_RUN_DIR,
             svc.name, WDT_BIN_DIR, svc.name, svc.args);
    return cmd;
}

static bool wdt_comm_is(const char *proc_root, const char *pid, const char *const *names)
{
    char path[300], comm[32];
    snprintf(path, sizeof path, "%s/%s/comm", proc_root, pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t n = read(fd, comm, sizeof comm - 1);
    close(fd);
    if (n <= 0)
        return false;
    comm[n] = 0;
    comm[strcspn(comm, "\n")] = 0;
    for (; *names; names++)
        if (strcmp(comm, *names) == 0)
            return true;
    return false;
}

pid_t wdt_find_process(const char *proc_root, const char *const *names)
{
    DIR *d = opendir(proc_root);
    if (!d)
        return -1;
    pid_t found = 0;
    while (struct dirent *e = readdir(d)) {
        const char *p = e->d_name;
        bool numeric = *p != 0;
        for (const char *c = p; *c; c++)
            numeric = numeric && isdigit((unsigned char)*c);
        if (numeric && wdt_comm_is(proc_root, p, names)) {
            found = (pid_t)atol(p);
            break;
        }
    }
    closedir(d);
    return found;
}
