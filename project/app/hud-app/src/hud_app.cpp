// hud_app: the on-screen display over the live picture. Start-up, the 5 ms main loop
// (50 ms while paused), the link block that queries device control and publishes
// /vq_osd_data, and the clean stop on SIGINT or SIGTERM.
#include "fb_disp.h"
#include "lvgl.h"
#include "osd_app.h"
#include "osd_fifo.h"
#include "osd_link.h"
#include "osd_loop.h"
#include "osd_shm.h"
#include "osd_status.h"
#include "osd_ui.h"

#include <csignal>
#include <cstdio>
#include <ctime>

static struct {
    uint32_t start_ms;
    osd_link_t link;
    vq_osd_shm_t *shm;
} hud;

static void hud_on_signal(int) { osd_app()->run = 0; }

static void hud_status_block(void)
{
    osd_status_sd();
    osd_status_battery();
    osd_load_settings();
    osd_restore_origin();
}

static void hud_link_block(void)
{
    // The answer record is packed: the query fills aligned locals first.
    uint32_t bitrate = 0;
    uint16_t distance = 0;
    uint8_t channel = 0, link = 0;
    int8_t signal_level = 0, air_temp = 0, ground_temp = 0;
    int result = devctl_query_osd(&bitrate, &distance, &channel, &link, &signal_level, &air_temp, &ground_temp);
    devctl_osd_info_t answer = {bitrate, distance, channel, link, signal_level, air_temp, ground_temp};
    osd_link_view_t view = osd_link_step(&hud.link, osd_now_ms(), hud.start_ms, result, &answer);
    if (view == OSD_VIEW_NO_LINK) {
        osd_update_link(nullptr);
    } else {
        const devctl_osd_info_t &shown = view == OSD_VIEW_ANSWER ? answer : hud.link.cache;
        osd_link_data_t data = {shown.bitrate, shown.distance, shown.channel, shown.link, shown.signal_level};
        osd_update_link(&data);
        if (view == OSD_VIEW_ANSWER && hud.shm)
            vq_osd_shm_publish(hud.shm, &answer, vq_osd_now_ms());
    }
    osd_app_redraw_if_due();
}

static void hud_lv_run(void) { lv_timer_handler(); }

static void hud_sleep_ms(int ms)
{
    struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

int main(void)
{
    osd_app_t *app = osd_app();
    struct sigaction sa = {};
    sa.sa_handler = hud_on_signal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    hud.start_ms = osd_now_ms();
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stderr, nullptr, _IONBF, 0);
    printf("[OSD] FPV OSD App starting, size=%dx%d\n", OSD_WIDTH, OSD_HEIGHT);

    osd_restore_origin();
    lv_init();
    lv_png_init();
    printf("[OSD] PNG decoder registered\n");
    if (fb_disp_register(0) != 0) {
        fprintf(stderr, "[OSD] display %s failed; nothing will be drawn\n", FB_DISP_NAME);
        // The widgets still need a display: the FIFO, the settings and the link
        // status in /vq_osd_data keep working without one that draws.
        if (fb_disp_register_blind(OSD_WIDTH, OSD_HEIGHT) != 0)
            return 1;
    }
    lv_port_set_osd_form(true);
    lv_port_indev_init(0);
    osd_ui_create();

    osd_load_settings();
    osd_show_latency(app->show_latency);
    osd_show_distance(app->show_distance);
    osd_set_auto_record(app->auto_record);

    osd_fifo_open(OSD_FIFO_PATH);
    osd_link_init(&hud.link);
    hud.shm = vq_osd_shm_open_writer();
    if (hud.shm)
        printf("[OSD] vq_osd_shm ready at /dev/shm%s\n", VQ_OSD_SHM_NAME);
    else
        fprintf(stderr, "[OSD] vq_osd_shm_open_writer failed (consumers will fall back)\n");

    lv_obj_invalidate(lv_scr_act());
    lv_timer_handler();
    printf("[OSD] Initial render done\n");
    printf("[OSD] Running... (Ctrl+C to exit)\n");

    static const osd_loop_ops_t ops = {osd_fifo_poll, osd_app_forced_refresh, hud_status_block, hud_link_block,
                                       hud_lv_run};
    osd_loop_t loop = {};
    while (app->run)
        hud_sleep_ms(osd_loop_pass(&loop, &ops, osd_now_ms()));

    osd_status_cleanup();
    osd_fifo_close();
    lv_deinit();
    fb_disp_release();
    printf("[OSD] Exit\n");
    return 0;
}
