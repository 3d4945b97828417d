// Soak beeper pattern: five 500 ms beeps at 2000 Hz every 10 s while the run lasts.
#include "ag_hw.h"
#include "ag_log.h"
#include "ag_worker.h"
#include "ag_workflow.h"
#include "beeper_ctrl.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#define AG_BUZZ_FIRST_DELAY_MS 2000
#define AG_BUZZ_PERIOD_MS 10000

static struct {
    ag_worker_t worker;
    char enable[160];               // the beeper's enable node, empty until found
    std::atomic<bool> noted{false}; // its rest is noted: the pattern may have it on
} g_buzzer;

// The enable node of the beeper's PWM channel, found as the beeper control finds its
// controller (the pwmchip whose device names the beeper's address).
static void buzzer_find_enable()
{
    if (g_buzzer.enable[0])
        return;
    DIR *d = opendir(BEEPER_PWM_CLASS);
    if (!d)
        return;
    while (struct dirent *e = readdir(d)) {
        if (strncmp(e->d_name, "pwmchip", 7) != 0)
            continue;
        char link[160], target[160];
        snprintf(link, sizeof link, BEEPER_PWM_CLASS "/%.64s/device", e->d_name);
        ssize_t n = readlink(link, target, sizeof target - 1);
        if (n < 0)
            continue;
        target[n] = '\0';
        if (strstr(target, BEEPER_HW_ADDR)) {
            snprintf(g_buzzer.enable, sizeof g_buzzer.enable, BEEPER_PWM_CLASS "/%.64s/pwm0/enable", e->d_name);
            break;
        }
    }
    closedir(d);
}

static void *buzzer_beat_thread(void *)
{
    AG_LOGI("buzzer: beat thread up");
    ag_worker_sleep(&g_buzzer.worker, AG_BUZZ_FIRST_DELAY_MS);
    while (g_buzzer.worker.run && !ag_should_stop()) {
        beeper_ctrl_t ctrl{};
        if (beeper_init(&ctrl) != 0) {
            AG_LOGW("buzzer: beeper_init failed (硬件不可用，跳过)");
        } else {
            // Off is the beeper's rest; noted before its first beep.
            buzzer_find_enable();
            if (g_buzzer.enable[0] && !g_buzzer.noted) {
                ag_rest_set(g_buzzer.enable, "0");
                g_buzzer.noted = true;
            }
            beeper_set_frequency(&ctrl, 2000);
            beeper_set_volume(&ctrl, 100);
            beeper_beep(&ctrl, 5, 500, 500);
            beeper_cleanup(&ctrl);
        }
        ag_worker_sleep(&g_buzzer.worker, AG_BUZZ_PERIOD_MS);
    }
    if (g_buzzer.noted.exchange(false))
        ag_rest_drop(g_buzzer.enable); // the last burst's cleanup switched it off
    AG_LOGI("buzzer: beat thread exit");
    return nullptr;
}

int buzzer_beat_start()
{
    if (ag_worker_start(&g_buzzer.worker, buzzer_beat_thread) != 0) {
        AG_LOGE("buzzer: pthread_create failed");
        return -1;
    }
    return 0;
}

int buzzer_beat_stop()
{
    return ag_worker_stop(&g_buzzer.worker);
}

void buzzer_silence_on_signal()
{
    if (!g_buzzer.noted.load())
        return;
    int fd = open(g_buzzer.enable, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return;
    ssize_t r = write(fd, "0", 1);
    (void)r;
    close(fd);
}
