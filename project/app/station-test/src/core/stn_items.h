// Test items' background work and shared flags: what the test and control commands
// stop before they run (backlight loop, LED colour cycle, beeper, video player), the
// display hand-over around the video player, and the flags the screens poll.
#pragma once
#include <atomic>
#include <sys/types.h>

// Flags owned by the commands (set there and by the power items, polled by the screens).
extern std::atomic<int> g_power_img_req;  // non-zero: the screens show the power picture
extern std::atomic<int> g_3d_active;      // 1 while a power test or command turned 3D on
extern std::atomic<int> g_optics_img_idx; // 0 none, 1..3 the optics picture shown

// The Video Link item's player process, -1 when none (the test commands kill it).
extern std::atomic<pid_t> g_player_pid;

// Backlight loop: 1 when it ran and was stopped (flag cleared, thread joined, backlight
// left at 80 %), 0 when it was not running.
int bl_loop_stop();
// LED colour cycle: clears its running flag; the thread ends after its current step.
void led_cycle_stop();
// Beeper worker: requests the stop and joins it when it runs.
void test_buzzer_stop();
// Motor sweep and fan: a sweep cut short sets its motors back to 0 and writes nothing
// more, a running fan is turned off now (the program's way out; by themselves they end
// within 5 s).
void motor_fan_stop();

// Whether the work an item left runs: the backlight loop and the LED cycle until they are
// stopped, the beeper, the motor sweep and the fan until their own end.
bool bl_loop_running();
bool led_cycle_running();
bool buzzer_running();
bool motor_fan_running();

// Display hand-over to the video player: the screen loop pauses and the output is
// released; resume sets the output up again and repaints.
void stn_hal_suspend();
void stn_hal_resume();
