// Soak panel control: the left backlight and the two display panels' power commands.
#include "ag_hw.h"
#include "ag_log.h"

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

int hw_screen_off()
{
    int switched = 0;
    for (const ag_panel_t &p : kPanels) {
        int comp = sysfs_write_str(p.compensate, "stop");
        int cmd = sysfs_write_str(p.cmd, "displayoff");
        AG_LOGI("ui: hw_screen_off[%s] compensate=%d cmd=%d", p.cmd, comp, cmd);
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
    }
    return switched > 0 ? 0 : -1;
}
