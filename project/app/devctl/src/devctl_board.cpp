// The board's switches behind vq_devctl: one whole-text write per sysfs node, the
// radio bridge's led_mode read, and the backlight's mapping of UI percent to hardware.
#include "devctl_daemon.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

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
    int fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        syslog(LOG_ERR, "write_sysfs open %s: %s", path, strerror(errno));
        return -1;
    }
    ssize_t n = write(fd, text.data(), text.size());
    int err = errno;
    close(fd);
    if (n != (ssize_t)text.size()) {
        syslog(LOG_ERR, "write_sysfs write %s: %s", path, n < 0 ? strerror(err) : "short write");
        return -1;
    }
    return 0;
}

int devctl_read_sysfs_u8(const char *path, uint8_t *value)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        syslog(LOG_ERR, "read_sysfs open %s: %s", path, strerror(errno));
        return -1;
    }
    char buf[64];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    int err = errno;
    close(fd);
    if (n < 0) {
        syslog(LOG_ERR, "read_sysfs read %s: %s", path, strerror(err));
        return -1;
    }
    buf[n] = '\0';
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
