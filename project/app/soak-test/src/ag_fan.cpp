// Soak fan control: full duty in manual mode for the run, thermal control afterwards;
// the fan speed from the first hwmon device that reports one.
#include "ag_hw.h"
#include "ag_log.h"

#include <atomic>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#define AG_FAN_MODE "/sys/class/fan/fan1/manual_control"
#define AG_FAN_DUTY "/sys/class/fan/fan1/duty"
#define AG_HWMON_DIR "/sys/class/hwmon"
#define AG_FAN_FULL_DUTY 255

// Set once the fan is in manual mode, until it is released; read by the crash handler.
static std::atomic<int> g_fan_forced{0};

int fan_force_full()
{
    ag_rest_set(AG_FAN_MODE, "0"); // thermal control is the fan's rest
    int mode = sysfs_write_str(AG_FAN_MODE, "1");
    if (mode >= 0)
        g_fan_forced = 1;
    int duty = sysfs_write_int(AG_FAN_DUTY, AG_FAN_FULL_DUTY);
    if (mode < 0 || duty < 0)
        return -1;
    AG_LOGI("fan: forced FULL (duty=%d)", AG_FAN_FULL_DUTY);
    return 0;
}

int fan_release()
{
    int rc = sysfs_write_str(AG_FAN_MODE, "0");
    g_fan_forced = 0;
    if (rc >= 0)
        ag_rest_drop(AG_FAN_MODE);
    AG_LOGI("fan: released to thermal control (rc=%d)", rc);
    return rc;
}

void fan_release_on_signal()
{
    if (!g_fan_forced.exchange(0))
        return;
    int fd = open(AG_FAN_MODE, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ssize_t r = write(fd, "0", 1);
    (void)r;
    close(fd);
}

int fan_rpm_read()
{
    DIR *d = opendir(AG_HWMON_DIR);
    if (!d)
        return -1;
    int rpm = -1;
    while (struct dirent *e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        char path[300];
        snprintf(path, sizeof path, AG_HWMON_DIR "/%s/fan1_input", e->d_name);
        int v;
        if (path_exists(path) && sysfs_read_int(path, &v) == 0) {
            rpm = v;
            break;
        }
    }
    closedir(d);
    return rpm;
}
