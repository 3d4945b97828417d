// vq_rgbled's writes to the SK6812 strip driver: one attribute write per text, the
// whole-strip line of set_strip, one LED for set_led, all LEDs for set_all.
#include "rgbled.h"
#include "sysfs_attr.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

int rgbled_sysfs_write(const char *path, const std::string &text)
{
    if (text.empty())
        return 0;
    sysfs_io_t io;
    if (sysfs_write_text(path, text.c_str(), &io) == 0)
        return 0;
    int err = errno;
    if (!io.opened)
        syslog(LOG_ERR, "[RGB] sysfs open %s failed: %s", path, strerror(err));
    else if (io.done < 0)
        syslog(LOG_ERR, "[RGB] sysfs write %s failed: %s", path, strerror(err));
    else
        syslog(LOG_ERR, "[RGB] sysfs write %s short: %zd/%zu", path, io.done, text.size());
    errno = err;
    return -1;
}

int rgbled_strip_line(const rgbled_frame_t frame, std::string &line)
{
    char buf[RGBLED_STRIP_LINE_MAX];
    size_t used = 0;
    for (int i = 0; i < RGBLED_LEDS; i++) {
        int n = snprintf(buf + used, sizeof buf - used, i == 0 ? "%u %u %u" : " %u %u %u", frame[i].r, frame[i].g,
                         frame[i].b);
        if (n < 0 || (size_t)n >= sizeof buf - used) {
            syslog(LOG_ERR, "[RGB] set_strip_rgb: snprintf overflow at i=%d", i);
            return -1;
        }
        used += (size_t)n;
    }
    if (used + 1 >= sizeof buf) {
        syslog(LOG_ERR, "[RGB] set_strip_rgb: trailing newline overflow");
        return -1;
    }
    buf[used++] = '\n';
    line.assign(buf, used);
    return 0;
}

int set_strip_rgb(const rgbled_frame_t frame)
{
    std::string line;
    if (rgbled_strip_line(frame, line) < 0)
        return -1;
    if (rgbled_sysfs_write(RGBLED_SET_STRIP, line) < 0) {
        syslog(LOG_ERR, "[RGB] failed to write %s: %s", RGBLED_SET_STRIP, strerror(errno));
        return -1;
    }
    return 0;
}

std::string rgbled_led_line(int index, int r, int g, int b)
{
    char buf[64];
    snprintf(buf, sizeof buf, "%d %d %d %d\n", index, r, g, b);
    return buf;
}

std::string rgbled_all_line(int r, int g, int b)
{
    char buf[48];
    snprintf(buf, sizeof buf, "%d %d %d\n", r, g, b);
    return buf;
}
