// Soak beeper pattern: five 500 ms beeps at 2000 Hz every 10 s while the run lasts.
#include "ag_hw.h"
#include "ag_log.h"
#include "ag_worker.h"
#include "ag_workflow.h"
#include "beeper_ctrl.h"

#define AG_BUZZ_FIRST_DELAY_MS 2000
#define AG_BUZZ_PERIOD_MS 10000

static ag_worker_t g_buzzer;

static void *buzzer_beat_thread(void *)
{
    AG_LOGI("buzzer: beat thread up");
    ag_worker_sleep(&g_buzzer, AG_BUZZ_FIRST_DELAY_MS);
    while (g_buzzer.run && !ag_should_stop()) {
        beeper_ctrl_t ctrl{};
        if (beeper_init(&ctrl) != 0) {
            AG_LOGW("buzzer: beeper_init failed (硬件不可用，跳过)");
        } else {
            beeper_set_frequency(&ctrl, 2000);
            beeper_set_volume(&ctrl, 100);
            beeper_beep(&ctrl, 5, 500, 500);
            beeper_cleanup(&ctrl);
        }
        ag_worker_sleep(&g_buzzer, AG_BUZZ_PERIOD_MS);
    }
    AG_LOGI("buzzer: beat thread exit");
    return nullptr;
}

int buzzer_beat_start()
{
    if (ag_worker_start(&g_buzzer, buzzer_beat_thread) != 0) {
        AG_LOGE("buzzer: pthread_create failed");
        return -1;
    }
    return 0;
}

int buzzer_beat_stop()
{
    return ag_worker_stop(&g_buzzer);
}
