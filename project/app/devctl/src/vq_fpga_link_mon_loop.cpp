// Link monitor's loop: reachability follows each change of the device-control daemon's
// answer, presence turns 1 after three consecutive polls with the link up and a 3 s
// wait, and then osd_out1_enable is written 0 once unless the menu holds the UI lock.
#include "vq_fpga_link_mon.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

static struct {
    const link_mon_ops_t *ops;
    link_mon_state_t state;
} link_mon;

static void link_mon_log(int priority, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
static void link_mon_log(int priority, const char *fmt, ...)
{
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    link_mon.ops->log(priority, text);
}

int link_marker_write(const char *path, int value)
{
    std::string tmp = std::string(path) + ".tmp";
    // /tmp is world-writable: a planted file or link at the temporary name is removed
    // and the file is made anew, never opened through a link.
    unlink(tmp.c_str());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        link_mon_log(LOG_WARNING, "[LINK] cannot open %s: %s", tmp.c_str(), strerror(errno));
        return -1;
    }
    fchmod(fd, 0644);
    const char *text = value ? "1\n" : "0\n";
    ssize_t n = write(fd, text, 2);
    close(fd);
    if (n != 2) {
        link_mon_log(LOG_WARNING, "[LINK] short write to %s: %zd", tmp.c_str(), n);
        unlink(tmp.c_str());
        return -1;
    }
    if (rename(tmp.c_str(), path) < 0) {
        link_mon_log(LOG_WARNING, "[LINK] rename %s failed: %s", tmp.c_str(), strerror(errno));
        unlink(tmp.c_str());
        return -1;
    }
    return 0;
}

// A failed write has logged its warning; the value counts as published either way
// and is logged as such.
static void link_mon_publish_reachable(int value)
{
    link_mon.ops->write_marker(LINK_MON_REACHABLE_MARKER, value);
    link_mon_log(LOG_INFO, "[LINK] published K4X7 reachable=%d", value);
    link_mon.state.reachable = value;
}

static void link_mon_publish_present(int value)
{
    link_mon.ops->write_marker(LINK_MON_PRESENT_MARKER, value);
    link_mon_log(LOG_INFO, "[LINK] published K4X7 presence=%d", value);
}

// The one-time detection: wait, publish presence, OSD output 1 off, versions logged.
static void link_mon_switch()
{
    const link_mon_ops_t *ops = link_mon.ops;
    link_mon_log(LOG_INFO, "[LINK] K4X7 detected, waiting %ds before switch", LINK_MON_SWITCH_WAIT_S);
    ops->sleep_ms(LINK_MON_SWITCH_WAIT_S * 1000);
    link_mon_publish_present(1);
    if (ops->ui_lock_held()) {
        link_mon_log(LOG_INFO, "[LINK] skip osd_out1=%d (UI lock held by visor-menu-app)", 0);
    } else if (ops->write_osd_out1("0\n") == 0) {
        link_mon_log(LOG_INFO, "[LINK] %s = %d", LINK_MON_OSD_OUT1, 0);
    } else {
        link_mon_log(LOG_WARNING, "[LINK] write %s=%d failed: %s", LINK_MON_OSD_OUT1, 0, strerror(errno));
    }
    uint8_t air_fw = 0, ground_fw = 0;
    char air[11] = "", ground[11] = "";
    int rc = ops->get_version(&air_fw, &ground_fw, air, ground);
    if (rc == 0)
        link_mon_log(LOG_INFO, "[LINK] K4X7 ground product='%s' fw=%u (air='%s' fw=%u)", ground, ground_fw, air,
                     air_fw);
    else
        link_mon_log(LOG_WARNING, "[LINK] K4X7 inserted but devctl_get_version_full failed: rc=%d", rc);
    link_mon.state.switched = true;
}

void link_mon_start(const link_mon_ops_t *ops)
{
    link_mon.ops = ops;
    link_mon.state = {-1, 0, false};
    link_mon_publish_present(0);
}

link_mon_state_t link_mon_state() { return link_mon.state; }

void link_mon_pass()
{
    link_mon_state_t &st = link_mon.state;
    uint8_t link = 0;
    bool up = false;
    if (link_mon.ops->query_link(&link) != 0) {
        if (st.reachable == 1) {
            link_mon_publish_reachable(0);
        } else {
            if (!st.switched)
                st.up_count = 0;
            link_mon.ops->sleep_ms(LINK_MON_POLL_MS);
            return;
        }
    } else {
        up = link != 0;
        if (st.reachable != 1)
            link_mon_publish_reachable(1);
    }
    if (!st.switched) {
        if (!up)
            st.up_count = 0;
        else if (++st.up_count >= LINK_MON_UP_POLLS)
            link_mon_switch();
    }
    link_mon.ops->sleep_ms(LINK_MON_POLL_MS);
}
