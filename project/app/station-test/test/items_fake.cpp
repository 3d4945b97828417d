// Link-time stand-ins of what the commands call in the test items and screens: each
// records that it was called, so a test sees which background work a command stopped.
#include "items_fake.h"

#include <atomic>
#include <sys/types.h>

std::atomic<pid_t> g_player_pid{-1};
items_fake_t items_fake;

int bl_loop_stop()
{
    items_fake.bl_stops++;
    int was = items_fake.bl_running;
    items_fake.bl_running = 0;
    return was;
}

void led_cycle_stop() { items_fake.led_stops++; }
void test_buzzer_stop() { items_fake.buzzer_stops++; }
void motor_fan_stop() {}
bool bl_loop_running() { return items_fake.bl_running != 0; }
bool led_cycle_running() { return false; }
bool buzzer_running() { return false; }
bool motor_fan_running() { return false; }
void stn_hal_resume() { items_fake.resumes++; }
