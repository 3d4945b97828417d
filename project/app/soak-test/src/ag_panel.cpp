// Soak panel control: the left backlight and the two display panels' power commands.
#include "ag_hw.h"
#include "ag_log.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// Drives one backlight and two panels through sysfs attributes, each panel having a command and a
// compensation attribute. Switching off first records how to bring the panels back and raises a
// flag, then darkens them; switching on reverses this. The flag tells the signal path whether
// there is anything to restore.
#define AG_BACKLIGHT_LEFT "/sys/class/backlight/backlight_left/brightness"

struct ag_panel_t {
    const char *compensate;
    const char *cmd;
};

static const ag_panel_t kPanels[2] = {
    {"/sys/bus/i2c/devices/3-0030/compensate", "/sys/bus/i2c/devices/3-0030/cmd"},
    {"/sys/bus/i2c/devices/3-0031/compensate", "/sys/bus/i2c/devices/3-0031/cmd"},
};

int backlight_left_set(int value)
{
    return sysfs_write_int(AG_BACKLIGHT_LEFT, value) < 0 ? -1 : 0;
}

// Set from the first switch-off until the panels are on again; read by the crash handler.
static std::atomic<bool> g_panels_dark{false};

int hw_screen_off()
{
    // The panels' rest is on, in hw_screen_on's order: the command, then the compensation.
    for (const ag_panel_t &p : kPanels) {
        ag_rest_set(p.cmd, "displayon");
        ag_rest_set(p.compensate, "start");
    }
    // Raised before the first write, so a crash halfway through the loop still gets the panels
    // relit.
    g_panels_dark = true;
    int switched = 0;
    for (const ag_panel_t &p : kPanels) {
        int comp = sysfs_write_str(p.compensate, "stop");
        int cmd = sysfs_write_str(p.cmd, "displayoff");
        AG_LOGI("ui: hw_screen_off[%s] compensate=%d cmd=%d", p.cmd, comp, cmd);
        // One successful write of the two counts the panel; the call returns -1 only when all four
        // writes fail.
        if (comp >= 0 || cmd >= 0)
            switched++;
    }
    return switched > 0 ? 0 : -1;
}

int hw_screen_on()
{
    int switched = 0;
    for (const ag_panel_t &p : kPanels) {
        int cmd = sysfs_write_str(p.cmd, "displayon");
        int comp = sysfs_write_str(p.compensate, "start");
        AG_LOGI("ui: hw_screen_on[%s] cmd=%d compensate=%d", p.cmd, cmd, comp);
        if (comp >= 0 || cmd >= 0)
            switched++;
        // A panel with either write failed keeps both its rest entries.
        if (cmd >= 0 && comp >= 0) {
            ag_rest_drop(p.cmd);
            ag_rest_drop(p.compensate);
        }
    }
    g_panels_dark = false;
    return switched > 0 ? 0 : -1;
}

// Limited to async-signal-safe calls, hence no logging when the open fails.
static void hw_write_on_signal(const char *path, const char *text)
{
    int fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return;
    ssize_t r = write(fd, text, strlen(text));
    (void)r;
    close(fd);
}

void hw_screen_on_on_signal()
{
    // The exchange lets one caller through; a second finds false and writes nothing.
    if (!g_panels_dark.exchange(false))
        return;
    for (const ag_panel_t &p : kPanels) {
        hw_write_on_signal(p.cmd, "displayon");
        hw_write_on_signal(p.compensate, "start");
    }
}
