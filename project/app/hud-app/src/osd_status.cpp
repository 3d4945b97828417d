// The 2000 ms status block of the overlay: SD card state, mount and free space, ground
// battery voltage, the settings keys it follows and the overlay origin.
#include "osd_status.h"

#include "osd_app.h"
#include "osd_sysfs.h"
#include "sdcard_ctrl.h"
#include "settings_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <glob.h>
#include <string>

static struct {
    sdcard_ctrl_t sd;
    bool sd_ready;
    osd_battery_t bat;
    bool bat_init;
} osd_status;

int osd_sd_text(uint64_t free_bytes, char *text, size_t size)
{
    if (free_bytes >= 1073741824ull)
        snprintf(text, size, "%.1fG", (double)free_bytes / 1073741824.0);
    else if (free_bytes >= 1048576ull)
        snprintf(text, size, "%.0fM", (double)free_bytes / 1048576.0);
    else
        snprintf(text, size, "0G");
    return free_bytes < OSD_SD_LOW_BYTES ? OSD_SD_LOW : OSD_SD_NORMAL;
}

static void osd_sd_no_card(osd_app_t *app)
{
    if (app->status.sd_state == OSD_SD_NO_CARD)
        return;
    app->status.sd_state = OSD_SD_NO_CARD;
    snprintf(app->status.sd_text, sizeof app->status.sd_text, "NO");
    app->redraw_due = true;
}

void osd_status_sd(void)
{
    osd_app_t *app = osd_app();
    if (!osd_status.sd_ready) {
        if (sdcard_init(&osd_status.sd) != 0) {
            osd_sd_no_card(app);
            return;
        }
        osd_status.sd_ready = true;
    }
    int state = sdcard_get_state(&osd_status.sd);
    if (state == SDCARD_STATE_MOUNTED && !osd_status.sd.is_present) {
        // A pulled card's mount stays behind; it is detached (lazily while files on it are
        // open), else the next card inserted would never be mounted.
        sdcard_unmount(&osd_status.sd);
        state = sdcard_get_state(&osd_status.sd);
    }
    if (state == SDCARD_STATE_UNKNOWN || state == SDCARD_STATE_REMOVED) {
        osd_sd_no_card(app);
        return;
    }
    if (state == SDCARD_STATE_INSERTED && sdcard_mount(&osd_status.sd, SDCARD_MOUNT_POINT) != 0) {
        osd_sd_no_card(app);
        return;
    }
    sdcard_capacity_t cap;
    if (sdcard_get_capacity(&osd_status.sd, &cap) != 0)
        return;
    char text[16];
    int sd_state = osd_sd_text(cap.free_bytes, text, sizeof text);
    if (sd_state != app->status.sd_state || strcmp(text, app->status.sd_text) != 0) {
        app->status.sd_state = sd_state;
        snprintf(app->status.sd_text, sizeof app->status.sd_text, "%s", text);
        app->redraw_due = true;
    }
}

void osd_status_cleanup(void)
{
    if (osd_status.sd_ready)
        sdcard_cleanup(&osd_status.sd);
    osd_status.sd_ready = false;
}

int osd_battery_cells(double volts)
{
    static const struct {
        double below;
        int cells;
    } table[] = {{6.5, 3}, {9.75, 2}, {13.7, 3}, {17.65, 4}, {21.6, 5}, {27.0, 6}};
    for (const auto &row : table)
        if (volts < row.below)
            return row.cells;
    return 3;
}

void osd_battery_take(osd_battery_t *bat, double volts, char *text, size_t size, int *low)
{
    if (bat->cells == 0) {
        bat->cells = osd_battery_cells(volts);
        bat->smoothed = volts;
        printf("[OSD] battery detected: %dS (boot=%.2fV, fallback=%dS)\n", bat->cells, volts, 3);
    } else {
        bat->smoothed = 0.3 * volts + 0.7 * bat->smoothed;
    }
    snprintf(text, size, "%.1fv", bat->smoothed);
    *low = bat->smoothed < bat->cells * OSD_BAT_CELL_LOW_V;
}

// The first IIO device named like an ADC, and its scale.
static void osd_battery_find(osd_battery_t *bat)
{
    snprintf(bat->device, sizeof bat->device, "iio:device0");
    bat->scale = OSD_BAT_SCALE_DEFAULT;
    glob_t g;
    if (glob("/sys/bus/iio/devices/iio:device*/name", 0, nullptr, &g) == 0) {
        for (size_t i = 0; i < g.gl_pathc; i++) {
            std::string name;
            if (osd_sysfs_read_line(g.gl_pathv[i], name) != 0)
                continue;
            if (name.find("saradc") == std::string::npos && name.find("SARADC") == std::string::npos &&
                name.find("adc") == std::string::npos)
                continue;
            std::string dir(g.gl_pathv[i]);
            dir = dir.substr(0, dir.rfind('/'));
            snprintf(bat->device, sizeof bat->device, "%s", dir.substr(dir.rfind('/') + 1).c_str());
            break;
        }
        globfree(&g);
    }
    std::string path = std::string("/sys/bus/iio/devices/") + bat->device + "/in_voltage_scale", line;
    if (osd_sysfs_read_line(path.c_str(), line) == 0) {
        char *end = nullptr;
        double v = strtod(line.c_str(), &end);
        if (end != line.c_str())
            bat->scale = v;
    }
    bat->found = true;
    printf("[OSD] battery ADC=%s scale=%.3f mV/raw divider=%.1f\n", bat->device, bat->scale, OSD_BAT_DIVIDER);
}

void osd_status_battery(void)
{
    osd_battery_t *bat = &osd_status.bat;
    if (!bat->found)
        osd_battery_find(bat);
    std::string path = std::string("/sys/bus/iio/devices/") + bat->device + "/in_voltage3_raw";
    unsigned raw = 0;
    if (osd_sysfs_read_uint(path.c_str(), &raw) != 0)
        return;
    double volts = raw * bat->scale / 1000.0 * OSD_BAT_DIVIDER;
    char text[16];
    int low = 0;
    osd_battery_take(bat, volts, text, sizeof text, &low);
    osd_app_t *app = osd_app();
    if (strcmp(text, app->status.bat_text) != 0 || low != app->status.bat_low) {
        snprintf(app->status.bat_text, sizeof app->status.bat_text, "%s", text);
        app->status.bat_low = low;
        app->redraw_due = true;
    }
}

void osd_load_settings(void)
{
    std::string text;
    if (settings_read_text(text, OSD_SETTINGS_MAX) != 0)
        return;
    osd_app_t *app = osd_app();
    int latency = settings_get_bool(text.c_str(), "osd_latency", app->show_latency);
    int distance = settings_get_bool(text.c_str(), "osd_distance", app->show_distance);
    int auto_record = settings_get_bool(text.c_str(), "auto_record", app->auto_record);
    if (latency != app->show_latency) {
        osd_app_set_latency(latency);
        printf("[OSD] show_delay -> %d\n", latency);
    }
    if (distance != app->show_distance) {
        osd_app_set_distance(distance);
        printf("[OSD] show_distance -> %d\n", distance);
    }
    if (auto_record != app->auto_record) {
        osd_app_set_auto_record(auto_record);
        printf("[OSD] auto_record -> %d (REC delay %s)\n", auto_record, auto_record ? "7s enabled" : "immediate");
    }
}

void osd_restore_origin(void)
{
    unsigned x = 0, y = 0;
    bool x_ok = osd_sysfs_read_uint(OSD_POS_X_PATH, &x) == 0;
    bool y_ok = osd_sysfs_read_uint(OSD_POS_Y_PATH, &y) == 0;
    if (x_ok && y_ok && x == OSD_ORIGIN_X && y == OSD_ORIGIN_Y)
        return;
    char text[16];
    snprintf(text, sizeof text, "%u\n", OSD_ORIGIN_X);
    int rx = osd_sysfs_write(OSD_POS_X_PATH, text);
    snprintf(text, sizeof text, "%u\n", OSD_ORIGIN_Y);
    int ry = osd_sysfs_write(OSD_POS_Y_PATH, text);
    if (rx != 0 || ry != 0) {
        fprintf(stderr, "[OSD] failed to set overlay origin via sysfs; OSD will render at (0,0)\n");
        return;
    }
    printf("[OSD] overlay origin restored to (%d, %d) (was %u, %u)\n", (int)OSD_ORIGIN_X, (int)OSD_ORIGIN_Y,
           x_ok ? x : OSD_ORIGIN_X, y_ok ? y : OSD_ORIGIN_Y);
}
