// Key scanner of the key daemon: opens the ADC channel files once, samples them
// every 20 ms and turns the readings into PRESSED, HELD and RELEASED events for
// the listeners.
#include "keyboard.h"
#include "keyboard_log.h"
#include "keyboard_scan.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

static struct {
    const keyboard_variant_t *variant = &KB_VARIANT_DUAL;
    int adc_fd[KB_MAX_CHANNELS] = {-1, -1};
    keyboard_config_t config = {KB_SHORT_MAX_DEFAULT, KB_LONG_MIN_DEFAULT};
    keyboard_scan_t scan = {};
    volatile sig_atomic_t run = 0;
    volatile sig_atomic_t stop_requested = 0;
} kb;

void vq_keyboard_set_variant(const keyboard_variant_t *v) { kb.variant = v; }

const keyboard_variant_t *vq_keyboard_variant() { return kb.variant; }

static void kb_close_channels()
{
    for (int &fd : kb.adc_fd) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

int vq_keyboard_init()
{
    const keyboard_variant_t *v = kb.variant;
    for (int ch = 0; ch < v->channel_count; ch++) {
        kb.adc_fd[ch] = open(keyboard_adc_path(ch), O_RDONLY | O_CLOEXEC);
        if (kb.adc_fd[ch] >= 0)
            continue;
        if (v->lite)
            kb_log_errno("Failed to open ADC device");
        else
            kb_log(LOG_ERR, "Failed to open ADC channel %d: %s", ch, keyboard_adc_path(ch));
        kb_close_channels();
        return -1;
    }
    kb.scan = keyboard_scan_t{};
    if (v->lite) {
        kb_log(LOG_INFO, "VQ Keyboard initialized");
        kb_log(LOG_INFO, "ADC device: %s\n", keyboard_adc_path(0));
    } else {
        kb_log(LOG_INFO, "VQ Keyboard initialized (dual ADC channel)");
        kb_log(LOG_INFO, "  CH0: %s", keyboard_adc_path(0));
        kb_log(LOG_INFO, "  CH1: %s", keyboard_adc_path(1));
    }
    return 0;
}

int vq_keyboard_set_config(const keyboard_config_t *cfg)
{
    if (!cfg)
        return -1;
    kb.config = *cfg;
    kb_log(LOG_INFO, "Keyboard configuration updated:");
    kb_log(LOG_INFO, "  Short press max: %d ms", kb.config.short_max_ms);
    kb_log(LOG_INFO, "  Long press min: %d ms", kb.config.long_min_ms);
    return 0;
}

int vq_keyboard_get_config(keyboard_config_t *cfg)
{
    if (!cfg)
        return -1;
    *cfg = kb.config;
    return 0;
}

// One channel's reading: -1 for a closed channel or a failed read.
static int kb_read_channel(int ch)
{
    if (kb.adc_fd[ch] < 0)
        return -1;
    char buf[32];
    ssize_t n = pread(kb.adc_fd[ch], buf, sizeof buf - 1, 0);
    if (n <= 0) {
        if (n == 0)
            errno = ENODATA;
        kb_log_errno("Failed to read ADC");
        return -1;
    }
    buf[n] = '\0';
    return (int)strtol(buf, nullptr, 10);
}

static keyboard_pass_time_t kb_pass_time()
{
    keyboard_pass_time_t t;
    struct timespec mono;
    clock_gettime(CLOCK_MONOTONIC, &mono);
    t.mono_us = (int64_t)mono.tv_sec * 1000000 + mono.tv_nsec / 1000;
    struct timeval wall;
    gettimeofday(&wall, nullptr);
    t.wall_sec = (int32_t)wall.tv_sec;
    t.wall_usec = (int32_t)wall.tv_usec;
    return t;
}

static void kb_sleep_ms(int ms)
{
    struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

static void kb_log_event(const keyboard_scan_result_t &r)
{
    const keyboard_event_t &ev = r.event;
    switch (ev.state) {
    case KEY_STATE_PRESSED:
        if (kb.variant->lite)
            kb_log(LOG_INFO, "Key pressed: %s (ADC=%d)\n", ev.key_name, ev.adc);
        else
            kb_log(LOG_INFO, "Key pressed: %s (CH%d ADC=%d)", ev.key_name, r.channel, ev.adc);
        break;
    case KEY_STATE_HELD:
        kb_log(LOG_INFO, "Key held (long press): %s (ADC=%d), Duration=%ldms", ev.key_name, ev.adc,
               (long)ev.duration);
        break;
    default:
        kb_log(LOG_INFO, "Key released: %s (ADC=%d), Duration=%ldms, Type=%s", ev.key_name, ev.adc,
               (long)ev.duration, ev.press_type == PRESS_LONG ? "LONG" : "SHORT");
        break;
    }
}

// One pass; returns the sleep that follows it.
static int kb_scan_pass()
{
    const keyboard_variant_t *v = kb.variant;
    int readings[KB_MAX_CHANNELS] = {-1, -1};
    for (int ch = 0; ch < v->channel_count; ch++) {
        readings[ch] = kb_read_channel(ch);
        if (v->lite && readings[ch] < 0)
            return KB_LITE_FAILED_READ_SLEEP_MS;
    }
    keyboard_scan_result_t r;
    if (keyboard_scan_step(&kb.scan, v, kb.config.long_min_ms, readings, kb_pass_time(), &r)) {
        vq_keyboard_dispatch(&r.event);
        kb_log_event(r);
    }
    return KB_SCAN_PERIOD_MS;
}

int vq_keyboard_run()
{
    if (kb.variant->lite)
        kb_log(LOG_INFO, "Starting keyboard loop... Press Ctrl+C to exit.");
    else
        kb_log(LOG_INFO, "Starting keyboard loop (dual ADC)...");
    // A stop that arrived before the loop began is kept.
    kb.run = !kb.stop_requested;
    while (kb.run) {
        int sleep_ms = kb_scan_pass();
        kb_sleep_ms(sleep_ms);
    }
    return 0;
}

void vq_keyboard_stop()
{
    kb.stop_requested = 1;
    kb.run = 0;
}

void vq_keyboard_print_info()
{
    const keyboard_variant_t *v = kb.variant;
    kb_log(LOG_INFO, "=== VQ Keyboard Information ===");
    if (v->lite) {
        kb_log(LOG_INFO, "ADC device: %s", keyboard_adc_path(0));
    } else {
        kb_log(LOG_INFO, "ADC CH0: %s", keyboard_adc_path(0));
        kb_log(LOG_INFO, "ADC CH1: %s", keyboard_adc_path(1));
    }
    kb_log(LOG_INFO, "ADC range: 0-%d", v->full_scale);
    kb_log(LOG_INFO, "Current configuration:");
    kb_log(LOG_INFO, "  Short press max: %d ms", kb.config.short_max_ms);
    kb_log(LOG_INFO, "  Long press min: %d ms", kb.config.long_min_ms);
    kb_log(LOG_INFO, "Key mappings:");
    for (int i = 0; i < v->key_count; i++) {
        const keyboard_key_map_t &row = v->keys[i];
        if (v->lite)
            kb_log(LOG_INFO, "  %-12s  ADC range: %d ~ %d\n", row.name, row.lowest, row.highest);
        else
            kb_log(LOG_INFO, "  %-12s  CH%d  ADC range: %d ~ %d", row.name, row.channel, row.lowest,
                   row.highest);
    }
    kb_log(LOG_INFO, "===============================");
}

void vq_keyboard_cleanup()
{
    kb_close_channels();
    kb_log(LOG_INFO, "VQ Keyboard cleaned up");
}
