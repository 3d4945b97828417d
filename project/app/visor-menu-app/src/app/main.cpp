// Entry point of visor_menu_app: the start-up in its fixed order (log, signals, what a
// killed run left noted, beeper off, product identity, LVGL and the display port, scale,
// settings, wallpaper, FPGA, brightness, radio power, FIFO, UI-thread priority), the 5 ms
// main loop, and the stop that closes the open page.
#include "app_state.h"
#include "backgrounds.h"
#include "beeper_ctrl.h"
#include "devctl_client.h"
#include "diopter_motor.h"
#include "disp_port.h"
#include "fifo_input.h"
#include "fonts.h"
#include "fpga_path.h"
#include "key_client.h"
#include "keyboard_event.h"
#include "lvgl.h"
#include "main_log.h"
#include "main_time.h"
#include "menu_stop.h"
#include "page_mmi_jobs.h"
#include "player_display.h"
#include "rest_note.h"
#include "settings.h"
#include "thumbnails.h"
#include "ui_scale.h"
#include "vendor_storage.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#define MAIN_LOOP_SLEEP_US 5000
#define MAIN_UI_CPU 3
#define MAIN_UI_PRIORITY 10
#define MAIN_SPLIT_ENABLE FPGA_NODE_DIR "split_enable"

// A stop also ends a player the UI thread waits for (menu_stop.h).
static void main_on_signal(int)
{
    menu_stop_request();
}

static void main_apply_split(int mode_3d)
{
    int split = mode_3d != 0 ? 1 : 0;
    FILE *f = fopen(MAIN_SPLIT_ENABLE, "w");
    if (!f) {
        printf("[3D_HW] startup: failed to write split_enable\n");
        return;
    }
    fprintf(f, "%d", split);
    fclose(f);
    printf("[3D_HW] startup: applied mode_3d=%d (split=%d) to FPGA\n", mode_3d, split);
}

static void main_rest_report(const rest_note_entry_t &entry, int rc, void *)
{
    printf("[MAIN] rest note: %s %s\n", entry.key.c_str(), rc == 0 ? "put back" : "could not be put back");
}

// What an earlier run drove away from rest and could not put back itself (killed or
// crashed): the MMI page's LED test.
static void main_rest_restore()
{
    if (rest_note_restore(MMI_REST_NOTE, mmi_rest_action, nullptr, main_rest_report) < 0)
        printf("[MAIN] rest note %s unreadable: %s\n", MMI_REST_NOTE, strerror(errno));
}

// A menu killed or crashed during the MMI buzzer test left the beeper sounding: nothing
// else would ever switch it off.
static void main_beeper_off()
{
    beeper_ctrl_t beeper = {};
    if (beeper_init(&beeper) != 0) {
        printf("[MAIN] beeper not found, left as it is\n");
        return;
    }
    beeper_cleanup(&beeper);
    printf("[MAIN] beeper switched off\n");
}

static void main_pin_ui_thread()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(MAIN_UI_CPU, &set);
    int r = pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
    if (r == 0)
        printf("[MAIN] LVGL main loop pinned to CPU3\n");
    else
        printf("[MAIN] pthread_setaffinity_np(CPU3) failed: %s\n", strerror(r));
    struct sched_param sp{};
    sp.sched_priority = MAIN_UI_PRIORITY;
    if (sched_setscheduler(0, SCHED_FIFO, &sp) == 0)
        printf("[MAIN] LVGL main loop set to SCHED_FIFO prio=10\n");
    else
        printf("[MAIN] sched_setscheduler(SCHED_FIFO,10) failed: %s (继续以 SCHED_OTHER 运行)\n", strerror(errno));
}

static void main_show_wallpaper()
{
    lv_obj_t *scr = lv_scr_act();
    lv_obj_set_style_bg_color(scr, lv_color_hex(0x0A0A1A), 0);
    lv_obj_set_style_bg_opa(scr, LV_OPA_COVER, 0);
    lv_obj_clear_flag(scr, LV_OBJ_FLAG_SCROLLABLE);
    bg_create_wallpaper_only(scr);
    printf("[MAIN] Wallpaper mode: background displayed\n");
}

static void main_loop()
{
    printf("[MAIN] Entering main loop...\n");
    printf("[MAIN] keyboard_event_t size = %zu bytes\n", sizeof(keyboard_event_t));
    printf("[MAIN] KEYBOARD_SOCKET_PATH = %s\n", VQ_KEYBOARD_SOCK);
    int loop = 0;
    while (!menu_stop_requested()) {
        lv_timer_handler();
        fifo_input_poll();
        key_client_poll(now_ms());
        loop++;
        if (loop % 100 == 0 && app_state_get() == WALLPAPER)
            fpga_tick();
        if (loop <= 10)
            printf("[MAIN] Loop iteration %d, keyboard_fd=%d\n", loop, key_socket_fd());
        if (loop % 12000 == 0)
            printf("[MAIN] STATUS: keyboard_fd=%d, fifo_fd=%d, loop=%d\n", key_socket_fd(), fifo_input_fd(), loop);
        if (loop % 2000 == 0 && !player_display_waiting()) // nothing to draw on while it is set up again
            lv_obj_invalidate(lv_scr_act());
        usleep(MAIN_LOOP_SLEEP_US);
    }
}

int main()
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stderr, nullptr, _IONBF, 0);
    main_log_open(MAIN_LOG_PATH, MAIN_LOG_MAX_BYTES);

    if (menu_stop_init() != 0)
        printf("[MAIN] stop pipe: %s\n", strerror(errno));
    struct sigaction sa{};
    sa.sa_handler = main_on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN); // a peer that goes away must not end the menu
    main_rest_restore();
    main_beeper_off();

    vq_vendor_init_product_identity();

    lv_init();
    lv_png_init();
    printf("[MAIN] PNG decoder registered\n");
    if (lv_port_disp_init(0) != 0) {
        printf("[MAIN] display init failed, aborting app startup\n");
        return 1;
    }
    lv_port_indev_init(0);
    ui_scale_init();
    fonts_load();
    fonts_select(ui_scale_get().font_tier);
    settings_load();

    main_show_wallpaper();
    fpga_path_init(nullptr);
    fpga_on_wallpaper();
    main_apply_split(settings_get()->mode_3d);

    int brightness = settings_get()->brightness;
    devctl_set_brightness(brightness);
    printf("[MAIN] Applied saved brightness: %d%%\n", brightness);
    bool remote = settings_get()->remote_enabled;
    int ret = devctl_esp_set_power(remote ? 1 : 0);
    printf("[MAIN] Applied remote power: %s (ret=%d)\n", remote ? "on" : "off", ret);

    fifo_input_open(FIFO_INPUT_PATH);
    main_pin_ui_thread();
    main_loop();
    // The open page's destroy stops what it runs (the beeper, the LED test program) and
    // puts it at rest.
    app_close_open_page();
    printf("[MAIN] exiting, vq_dispatcher will handle FPGA switch\n");
    // The display, the FPGA, the FIFO and the UI lock stay as they are, so the panels keep
    // the last picture; the worker threads are joined and the library's memory released.
    thumb_worker_stop();
    diopter_motor_stop();
    lv_deinit();
    return 0;
}
