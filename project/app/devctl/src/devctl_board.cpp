// The board's switches behind vq_devctl: one whole-text write per sysfs node, the
// radio bridge's led_mode read, and the backlight's mapping of UI percent to hardware.
#include "devctl_daemon.h"
#include "sysfs_attr.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <syslog.h>

int devctl_brightness_ui(int percent)
{
    return percent < DEVCTL_BRIGHTNESS_MIN ? DEVCTL_BRIGHTNESS_MIN
           : percent > DEVCTL_BRIGHTNESS_MAX ? DEVCTL_BRIGHTNESS_MAX
                                             : percent;
}

int devctl_brightness_hw(int percent)
{
    // 10..100 onto 76..255, linear and rounded.
    return ((devctl_brightness_ui(percent) - 10) * 179 + 45) / 90 + 76;
}

int devctl_write_sysfs(const char *path, const std::string &text)
{
    sysfs_io_t io;
    if (sysfs_write_text(path, text.c_str(), &io) == 0)
        return 0;
    if (!io.opened)
        syslog(LOG_ERR, "write_sysfs open %s: %s", path, strerror(errno));
    else
        syslog(LOG_ERR, "write_sysfs write %s: %s", path, io.done < 0 ? strerror(errno) : "short write");
    return -1;
}

int devctl_read_sysfs_u8(const char *path, uint8_t *value)
{
    char buf[64];
    sysfs_io_t io;
    if (sysfs_read_text(path, buf, sizeof buf, &io) < 0) {
        syslog(LOG_ERR, io.opened ? "read_sysfs read %s: %s" : "read_sysfs open %s: %s", path, strerror(errno));
        return -1;
    }
    *value = (uint8_t)(strtoul(buf, nullptr, 10) & 0xFF);
    return 0;
}

std::string devctl_parse_device(int argc, char **argv)
{
    std::string device = K4X7_DEVICE;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-d") != 0)
            continue;
        if (i + 1 >= argc)
            break;
        device = argv[++i];
    }
    return device;
}
