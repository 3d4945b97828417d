// The overlay's program state and the actions on it that several parts share: display
// flags applied to the widgets, the status redraw and the forced refresh.
#include "osd_app.h"

#include "lvgl.h"
#include "osd_sysfs.h"
#include "osd_ui.h"

#include <cstdio>
#include <cstring>
#include <ctime>

static osd_app_t osd_state;
static bool osd_state_ready;

osd_app_t *osd_app()
{
    if (!osd_state_ready)
        osd_app_reset();
    return &osd_state;
}

void osd_app_reset()
{
    memset(&osd_state, 0, sizeof osd_state);
    osd_state.status.sd_state = OSD_SD_NORMAL;
    snprintf(osd_state.status.sd_text, sizeof osd_state.status.sd_text, "---");
    snprintf(osd_state.status.bat_text, sizeof osd_state.status.bat_text, "--v");
    osd_state.redraw_due = true;
    osd_state.show_latency = 1;
    osd_state.show_distance = 1;
    osd_state.run = 1;
    osd_state_ready = true;
}

uint32_t osd_now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)((uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u);
}

void osd_app_set_latency(int on)
{
    osd_app()->show_latency = on;
    osd_show_latency(on);
}

void osd_app_set_distance(int on)
{
    osd_app()->show_distance = on;
    osd_show_distance(on);
}

void osd_app_set_auto_record(int on)
{
    osd_app()->auto_record = on;
    osd_set_auto_record(on);
}

void osd_app_redraw_if_due()
{
    osd_app_t *app = osd_app();
    if (!app->redraw_due)
        return;
    osd_update_status(&app->status);
    app->redraw_due = false;
}

void osd_app_forced_refresh()
{
    osd_app_redraw_if_due();
    if (lv_is_initialized())
        lv_timer_handler();
    osd_sysfs_write(OSD_FORCE_FLUSH_PATH, "1\n");
}
