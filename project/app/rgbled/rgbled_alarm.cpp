// vq_rgbled's low-battery alarm: while the gauge shows RED, 3 beeps of 200 ms every
// 20 s on the beeper. The beeper is set up again before each burst, since another
// program may have driven the same PWM channel meanwhile.
#include "beeper_ctrl.h"
#include "rgbled.h"

#include <syslog.h>

#define RGBLED_ALARM_HZ 2000
#define RGBLED_ALARM_VOLUME 100
#define RGBLED_ALARM_BEEPS 3
#define RGBLED_ALARM_BEEP_MS 200
#define RGBLED_ALARM_PAUSE_MS 500
#define RGBLED_ALARM_EVERY_S 20

volatile int rgbled_alarm_flag;

static int rgbled_alarm_setup(beeper_ctrl_t *b)
{
    if (beeper_init(b) < 0)
        return -1;
    beeper_set_frequency(b, RGBLED_ALARM_HZ);
    beeper_set_volume(b, RGBLED_ALARM_VOLUME);
    return 0;
}

void *rgbled_alarm_thread(void *)
{
    beeper_ctrl_t beeper{};
    if (rgbled_alarm_setup(&beeper) < 0) {
        syslog(LOG_ERR, "[RGB] low-batt alarm: beeper_init failed, thread exiting");
        return nullptr;
    }
    syslog(LOG_INFO, "[RGB] low-batt alarm thread started (%dHz, %d beeps every %ds)", RGBLED_ALARM_HZ,
           RGBLED_ALARM_BEEPS, RGBLED_ALARM_EVERY_S);
    while (rgbled_running) {
        if (rgbled_alarm_flag) {
            syslog(LOG_WARNING, "[RGB] LOW-BATT alarm: %d x %dms beep", RGBLED_ALARM_BEEPS, RGBLED_ALARM_BEEP_MS);
            if (rgbled_alarm_setup(&beeper) == 0)
                beeper_beep(&beeper, RGBLED_ALARM_BEEPS, RGBLED_ALARM_BEEP_MS, RGBLED_ALARM_PAUSE_MS);
        }
        for (int i = 0; i < RGBLED_ALARM_EVERY_S && rgbled_running; i++)
            rgbled_sleep_ms(1000);
    }
    beeper_cleanup(&beeper);
    syslog(LOG_INFO, "[RGB] low-batt alarm thread stopped");
    return nullptr;
}
