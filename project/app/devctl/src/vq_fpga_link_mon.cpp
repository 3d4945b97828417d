// vq_fpga_link_mon: the link monitor service. Writes its pid file, runs the 1 s loop
// on the device-control daemon's link status until SIGINT or SIGTERM, then removes
// the pid file; the markers stay.
#include "devctl_client.h"
#include "sysfs_attr.h"
#include "vq_fpga_link_mon.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

static struct {
    volatile sig_atomic_t running;
} link_mon_main;

static void link_mon_stop(int) { link_mon_main.running = 0; }

static int link_mon_query_link(uint8_t *link)
{
    return devctl_query_osd(nullptr, nullptr, nullptr, link, nullptr, nullptr, nullptr);
}

static bool link_mon_ui_lock_held() { return access(LINK_MON_UI_LOCK, F_OK) == 0; }

static int link_mon_write_osd_out1(const char *text) { return sysfs_write_text(LINK_MON_OSD_OUT1, text, nullptr); }

// One sleep; a stop signal ends it early and the loop sees the flag.
static void link_mon_sleep_ms(int ms)
{
    struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

static void link_mon_syslog(int priority, const char *text) { syslog(priority, "%s", text); }

static const link_mon_ops_t link_mon_real_ops = {
    link_mon_query_link, devctl_get_version_full, link_mon_ui_lock_held,
    link_mon_write_osd_out1, link_marker_write, link_mon_sleep_ms, link_mon_syslog,
};

static void link_mon_write_pid_file()
{
    FILE *f = fopen(LINK_MON_PID_FILE, "w");
    if (!f)
        return; // not needed to run
    fprintf(f, "%d\n", (int)getpid());
    fchmod(fileno(f), 0644);
    fclose(f);
}

int main()
{
    openlog("vq_fpga_link_mon", LOG_PID | LOG_NDELAY, LOG_LOCAL0);
    struct sigaction sa = {};
    sa.sa_handler = link_mon_stop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    link_mon_main.running = 1;
    link_mon_write_pid_file();
    link_mon_start(&link_mon_real_ops);
    while (link_mon_main.running)
        link_mon_pass();
    unlink(LINK_MON_PID_FILE);
    closelog();
    return 0;
}
