// Beeper control: the board's beeper on PWM channel 0 of the controller at hardware
// address 21020000, through the kernel's PWM class. Callers own a beeper_ctrl_t and
// pass it to every call; results are 0 or -1 (-1 also for an absent record).
#pragma once
#include <cstdint>

struct beeper_ctrl_t {
    int32_t is_on;     // 1 while this component has the output enabled
    int32_t frequency; // Hz, 100..10000; 1000 after init
    int32_t volume;    // 0..100; 50 after init; 0 mutes
};
static_assert(sizeof(beeper_ctrl_t) == 12, "beeper_ctrl_t is three i32");

#define BEEPER_PWM_CLASS "/sys/class/pwm"
#define BEEPER_HW_ADDR "21020000"
#define BEEPER_FREQ_MIN 100
#define BEEPER_FREQ_MAX 10000

int beeper_init(beeper_ctrl_t *ctrl);
// Switches the output off; pwm0 stays exported for the other programs that use it.
void beeper_cleanup(beeper_ctrl_t *ctrl);
int beeper_set_frequency(beeper_ctrl_t *ctrl, int hz);
int beeper_set_volume(beeper_ctrl_t *ctrl, int volume);
int beeper_on(beeper_ctrl_t *ctrl);
int beeper_off(beeper_ctrl_t *ctrl);
// Blocking: one beep of ms, or count beeps of duration_ms with interval_ms between.
int beeper_beep_once(beeper_ctrl_t *ctrl, int ms);
int beeper_beep(beeper_ctrl_t *ctrl, int count, int duration_ms, int interval_ms);
int beeper_get_frequency(const beeper_ctrl_t *ctrl);
int beeper_get_volume(const beeper_ctrl_t *ctrl);
