// The overlay's main-loop pass on an injected time: what runs, in which order, and how
// long the loop sleeps afterwards.
#include "osd_loop.h"

#include "osd_app.h"

static void osd_loop_call(void (*op)(void))
{
    if (op)
        op();
}

int osd_loop_pass(osd_loop_t *loop, const osd_loop_ops_t *ops, uint32_t now)
{
    osd_app_t *app = osd_app();
    osd_loop_call(ops->fifo_poll);
    if (app->force_refresh) {
        app->force_refresh = false;
        osd_loop_call(ops->forced_refresh);
    }
    if (app->paused)
        return OSD_PAUSED_SLEEP_MS;
    if (!loop->status_ran || (uint32_t)(now - loop->status_at) >= OSD_STATUS_PERIOD_MS) {
        osd_loop_call(ops->status_block);
        loop->status_ran = true;
        loop->status_at = now;
    }
    if (!loop->link_ran || (uint32_t)(now - loop->link_at) >= OSD_LINK_PERIOD_MS) {
        osd_loop_call(ops->link_block);
        loop->link_ran = true;
        loop->link_at = now;
    }
    osd_loop_call(ops->lv_run);
    return OSD_LOOP_SLEEP_MS;
}
