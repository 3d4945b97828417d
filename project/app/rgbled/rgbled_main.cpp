// vq_rgbled: the LED daemon's start-up (ADC, cell count, boot battery state, menu
// settings, boot animation, threads), its battery gauge loop every 2 s, and the stop:
// every thread joined, then all LEDs off.
#include "rgbled.h"
#include "rgbled_adc.h"

#include <cstring>
#include <syslog.h>

#define RGBLED_GAUGE_PERIOD_MS 2000
#define RGBLED_BOOT_SAMPLES 8
#define RGBLED_BOOT_SAMPLE_MS 100

static struct {
    int cells;
    float smoothed;
    bool started;
    rgbled_gauge_t gauge;
} rgbled_main;

static void rgbled_stop(int) { rgbled_running = 0; }

static void rgbled_show_battery(int state)
{
    rgbled_state_lock();
    rgbled_batt_colour(state, rgbled_state_locked()->battery);
    rgbled_state_locked()->battery_valid = 1;
    rgbled_state_unlock();
    rgbled_publish_request();
    rgbled_alarm_flag = state == RGBLED_BATT_RED;
}

static void rgbled_boot_battery()
{
    float sum = 0;
    int good = 0;
    for (int i = 0; i < RGBLED_BOOT_SAMPLES; i++) {
        int raw;
        float v;
        if (rgbled_adc_read(&raw, &v) == 0)
            sum += v, good++;
        rgbled_sleep_ms(RGBLED_BOOT_SAMPLE_MS);
    }
    rgbled_main.gauge = {RGBLED_BATT_NONE, RGBLED_BATT_NONE, 0};
    float boot_v = good ? sum / good : 0;
    if (!good) {
        syslog(LOG_WARNING, "[RGB] ADC unavailable at boot, fallback to %dS", 3);
        rgbled_main.cells = 3;
    } else {
        bool fallback;
        rgbled_main.cells = rgbled_cells_for(boot_v, &fallback);
        if (fallback)
            syslog(LOG_WARNING, "[RGB] boot voltage %.2fV out of 2S-6S range, fallback to %dS", boot_v, rgbled_main.cells);
        else
            syslog(LOG_INFO, "[RGB] boot voltage %.2fV -> detected %dS battery", boot_v, rgbled_main.cells);
    }
    syslog(LOG_INFO, "[RGB] battery=%dS full=%.2fV empty=%.2fV (OCV-SOC LUT + EMA alpha=%.1f)", rgbled_main.cells,
           rgbled_main.cells * 4.2, rgbled_main.cells * 3.6, 0.15);
    if (!(boot_v > 0)) {
        syslog(LOG_INFO, "[RGB] boot voltage unknown, battery LEDs stay dark during ramp");
        return;
    }
    rgbled_main.smoothed = boot_v;
    rgbled_main.started = true;
    float soc = rgbled_soc_percent(boot_v / rgbled_main.cells);
    int state = rgbled_boot_state(soc);
    rgbled_main.gauge.state = state;
    int rgb[3];
    rgbled_batt_colour(state, rgb);
    syslog(LOG_INFO, "[RGB] boot SOC %.0f%% -> %s (%d,%d,%d)", soc, rgbled_batt_name(state), rgb[0], rgb[1], rgb[2]);
    rgbled_show_battery(state);
}

static void rgbled_gauge_pass()
{
    int raw;
    float v;
    if (rgbled_adc_read(&raw, &v) < 0) {
        syslog(LOG_WARNING, "[RGB] failed to read ADC");
        return;
    }
    rgbled_main.smoothed = rgbled_smooth(rgbled_main.smoothed, rgbled_main.started, v);
    rgbled_main.started = true;
    float soc = rgbled_soc_percent(rgbled_main.smoothed / rgbled_main.cells);
    int before = rgbled_main.gauge.state;
    int state = rgbled_gauge_step(&rgbled_main.gauge, soc);
    if (state != before) {
        rgbled_show_battery(state);
        syslog(LOG_INFO, "[RGB] %dS v=%.2fV (inst=%.2fV raw=%d) soc=%.0f%% batt=%s", rgbled_main.cells,
               rgbled_main.smoothed, v, raw, soc, rgbled_batt_name(state));
    }
    rgbled_alarm_flag = state == RGBLED_BATT_RED;
}

// Starts a thread with SIGINT and SIGTERM blocked, so that they reach the main thread.
static bool rgbled_start(pthread_t *t, void *(*fn)(void *), const char *what)
{
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    int rc = pthread_create(t, nullptr, fn, nullptr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (rc != 0)
        syslog(LOG_ERR, "[RGB] pthread_create %s failed: %s", what, strerror(rc));
    return rc == 0;
}

int main()
{
    openlog("vq_rgbled", LOG_PID, LOG_LOCAL0);
    struct sigaction sa = {};
    sa.sa_handler = rgbled_stop;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    syslog(LOG_INFO, "[RGB] VQ RGB LED Battery Indicator starting...");
    syslog(LOG_INFO, "[RGB] Per-cell model: full=%.2fV empty=%.2fV, supports %dS-%dS, green>=%.0f%%, yellow>=%.0f%%, red<%.0f%%",
           4.2, 3.6, 2, 6, 70.0, 30.0, 30.0);
    rgbled_state_init();
    rgbled_adc_discover();
    rgbled_adc_read_scale();
    rgbled_boot_battery();
    rgbled_read_menu_config();
    rgbled_boot_animation();

    static const struct { void *(*fn)(void *); const char *what; } threads[] = {
        {rgbled_publish_thread, "publish"}, {rgbled_ipc_thread, "ipc"},
        {rgbled_effect_thread, "effect"},   {rgbled_alarm_thread, "alarm"},
    };
    pthread_t ids[4];
    bool started[4];
    for (int i = 0; i < 4; i++)
        started[i] = rgbled_start(&ids[i], threads[i].fn, threads[i].what);

    while (rgbled_running) {
        rgbled_gauge_pass();
        if (rgbled_running)
            rgbled_sleep_ms(RGBLED_GAUGE_PERIOD_MS);
    }

    syslog(LOG_INFO, "[RGB] shutting down, LEDs off");
    rgbled_publish_wake_all();
    // Every writer stops before the final off, so no frame or beep outlives it.
    for (int i = 0; i < 4; i++)
        if (started[i])
            pthread_join(ids[i], nullptr);
    if (rgbled_sysfs_write(RGBLED_SET_ALL, rgbled_all_line(0, 0, 0)) < 0)
        syslog(LOG_ERR, "[RGB] failed to write %s: %s", RGBLED_SET_ALL, strerror(errno));
    closelog();
    return 0;
}
