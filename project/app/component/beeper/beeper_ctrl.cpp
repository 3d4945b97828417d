// Beeper control: finds the beeper's pwmchip by the address its device link names,
// exports pwm0 and drives its polarity, period, duty cycle and enable through sysfs.
// The duty cycle is always half the period; the volume only switches the sound.
#include "beeper_ctrl.h"
#include "sysfs_attr.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

// The controller's paths, found once per process.
static struct {
    bool found;
    std::string chip, pwm0, export_, unexport, enable, period, duty_cycle, polarity;
} beeper;

static int beeper_write(const std::string &path, const char *text)
{
    sysfs_io_t io;
    if (sysfs_write_text(path.c_str(), text, &io) == 0)
        return 0;
    int err = errno;
    if (!io.opened)
        syslog(LOG_ERR, "Failed to open %s: %s", path.c_str(), strerror(err));
    else
        syslog(LOG_ERR, "Failed to write to %s: %s", path.c_str(), strerror(err));
    errno = err;
    return -1;
}

static int beeper_write_int(const std::string &path, long value)
{
    char text[24];
    snprintf(text, sizeof text, "%ld", value);
    return beeper_write(path, text);
}

static int beeper_find_controller()
{
    DIR *d = opendir(BEEPER_PWM_CLASS);
    if (!d) {
        syslog(LOG_ERR, "opendir(%s) failed: %s", BEEPER_PWM_CLASS, strerror(errno));
        return -1;
    }
    while (struct dirent *e = readdir(d)) {
        if (strncmp(e->d_name, "pwmchip", 7) != 0)
            continue;
        std::string link = std::string(BEEPER_PWM_CLASS) + "/" + e->d_name + "/device";
        char target[128];
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n < 0)
            continue;
        target[n] = 0;
        if (!strstr(target, BEEPER_HW_ADDR))
            continue;
        beeper.chip = std::string(BEEPER_PWM_CLASS) + "/" + e->d_name;
        beeper.pwm0 = beeper.chip + "/pwm0";
        beeper.export_ = beeper.chip + "/export";
        beeper.unexport = beeper.chip + "/unexport";
        beeper.enable = beeper.pwm0 + "/enable";
        beeper.period = beeper.pwm0 + "/period";
        beeper.duty_cycle = beeper.pwm0 + "/duty_cycle";
        beeper.polarity = beeper.pwm0 + "/polarity";
        beeper.found = true;
        syslog(LOG_INFO, "Resolved beeper pwmchip: %s -> %s", beeper.chip.c_str(), target);
        break;
    }
    closedir(d);
    if (!beeper.found) {
        syslog(LOG_ERR, "No pwmchip matches hw addr %s under %s", BEEPER_HW_ADDR, BEEPER_PWM_CLASS);
        return -1;
    }
    return 0;
}

int beeper_init(beeper_ctrl_t *ctrl)
{
    if (!ctrl)
        return -1;
    ctrl->is_on = 0;
    ctrl->frequency = 1000;
    ctrl->volume = 50;
    if (!beeper.found && beeper_find_controller() < 0) {
        syslog(LOG_ERR, "Failed to locate beeper pwmchip (hw addr %s)", BEEPER_HW_ADDR);
        return -1;
    }
    struct stat st;
    if (stat(beeper.pwm0.c_str(), &st) < 0 && beeper_write(beeper.export_, "0") < 0) {
        syslog(LOG_ERR, "Failed to export PWM channel: %s", strerror(errno));
        return -1;
    }
    if (beeper_write(beeper.polarity, "normal") < 0)
        syslog(LOG_WARNING, "Failed to set PWM polarity (may not be supported)");
    beeper_write_int(beeper.duty_cycle, 0);
    if (beeper_write_int(beeper.period, 1000000) < 0) {
        syslog(LOG_ERR, "Failed to set initial frequency");
        beeper_write(beeper.unexport, "0");
        return -1;
    }
    beeper_write_int(beeper.duty_cycle, 500000);
    syslog(LOG_INFO, "Beeper frequency set to %d Hz", 1000);
    beeper_write(beeper.enable, "0");
    syslog(LOG_INFO, "Beeper control initialized successfully");
    return 0;
}

void beeper_cleanup(beeper_ctrl_t *ctrl)
{
    if (!ctrl)
        return;
    beeper_off(ctrl);
    syslog(LOG_INFO, "Beeper control cleanup completed");
}

int beeper_set_frequency(beeper_ctrl_t *ctrl, int hz)
{
    if (!ctrl || hz < BEEPER_FREQ_MIN || hz > BEEPER_FREQ_MAX)
        return -1;
    long period = 1000000000L / hz;
    beeper_write_int(beeper.duty_cycle, 0);
    if (beeper_write_int(beeper.period, period) < 0)
        return -1;
    beeper_write_int(beeper.duty_cycle, period / 2);
    ctrl->frequency = hz;
    syslog(LOG_INFO, "Beeper frequency set to %d Hz", hz);
    return 0;
}

int beeper_set_volume(beeper_ctrl_t *ctrl, int volume)
{
    if (!ctrl || volume < 0 || volume > 100)
        return -1;
    ctrl->volume = volume;
    if (volume == 0) {
        beeper_write(beeper.enable, "0");
        ctrl->is_on = 0;
    }
    return 0;
}

int beeper_on(beeper_ctrl_t *ctrl)
{
    if (!ctrl)
        return -1;
    if (ctrl->volume > 0) {
        if (beeper_write(beeper.enable, "1") < 0)
            return -1;
        ctrl->is_on = 1;
    }
    syslog(LOG_INFO, "Beeper turned on");
    return 0;
}

int beeper_off(beeper_ctrl_t *ctrl)
{
    if (!ctrl)
        return -1;
    int rc = beeper_write(beeper.enable, "0");
    ctrl->is_on = 0;
    syslog(LOG_INFO, "Beeper turned off");
    return rc;
}

static void beeper_sleep_ms(int ms) { usleep((useconds_t)ms * 1000); }

static void beeper_one(beeper_ctrl_t *ctrl, int ms)
{
    if (ctrl->volume >= 1 && beeper_write(beeper.enable, "1") == 0)
        ctrl->is_on = 1;
    syslog(LOG_INFO, "Beeper turned on");
    beeper_sleep_ms(ms);
    beeper_off(ctrl);
}

int beeper_beep_once(beeper_ctrl_t *ctrl, int ms)
{
    if (!ctrl || ms < 1)
        return -1;
    beeper_one(ctrl, ms);
    syslog(LOG_INFO, "Completed %d beeps (%d ms duration)", 1, ms);
    return 0;
}

int beeper_beep(beeper_ctrl_t *ctrl, int count, int duration_ms, int interval_ms)
{
    if (!ctrl || count < 1 || duration_ms < 1)
        return -1;
    for (int i = 0; i < count; i++) {
        beeper_one(ctrl, duration_ms);
        if (i + 1 < count && interval_ms > 0)
            beeper_sleep_ms(interval_ms);
    }
    if (interval_ms <= 0)
        syslog(LOG_INFO, "Completed %d beeps (%d ms duration)", count, duration_ms);
    else
        syslog(LOG_INFO, "Completed %d beeps (%d ms duration, %d ms interval)", count, duration_ms, interval_ms);
    return 0;
}

int beeper_get_frequency(const beeper_ctrl_t *ctrl) { return ctrl ? ctrl->frequency : -1; }

int beeper_get_volume(const beeper_ctrl_t *ctrl) { return ctrl ? ctrl->volume : -1; }
