// vq_rgbled's shared pieces: the 22-LED strip layout, the LED state with its state
// mutex, the publish request, the run flag, and the functions of the strip writers,
// the effects, the request server, the battery gauge and the low-battery alarm.
#pragma once
#include "rgbled_client.h"

#include <cstdint>
#include <pthread.h>
#include <csignal>
#include <string>
#include <vector>

#define RGBLED_LEDS 22
#define RGBLED_FILL_FIRST 4
#define RGBLED_FILL_LEDS 14
#define RGBLED_BATTERY_MASK 0x3C000Fu // LEDs 0-3 and 18-21

#define RGBLED_SYSFS_DIR "/sys/class/sk6812/fpv/"
#define RGBLED_SET_STRIP RGBLED_SYSFS_DIR "set_strip"
#define RGBLED_SET_LED RGBLED_SYSFS_DIR "set_led"
#define RGBLED_SET_ALL RGBLED_SYSFS_DIR "set_all"
#define RGBLED_STRIP_LINE_MAX 272

#define RGBLED_KEEPALIVE_MS 2000
#define RGBLED_EFFECT_FRAME_MS 80
#define RGBLED_STATIC_IDLE_MS 200

struct rgbled_rgb_t {
    uint8_t r, g, b;
};
typedef rgbled_rgb_t rgbled_frame_t[RGBLED_LEDS];

// The shared LED state; every field under rgbled_state_lock().
struct rgbled_state_t {
    int fill[3];
    int is_default;
    int effect; // rgbled_effect_t
    uint8_t speed;
    uint8_t brightness;
    int battery[3];
    int battery_valid;
};

// --- state (rgbled_state.cpp) ---
extern volatile sig_atomic_t rgbled_running;
void rgbled_state_init();
// A copy of the state taken under the state mutex.
rgbled_state_t rgbled_state_copy();
void rgbled_state_lock();
void rgbled_state_unlock();
rgbled_state_t *rgbled_state_locked(); // only between lock and unlock
// Asks the publish thread to rewrite the LEDs now (never with the state mutex held).
void rgbled_publish_request();
// Waits up to timeout_ms for a publish request (or a wake-up); clears it.
void rgbled_publish_wait(int timeout_ms);
// Wakes the publish thread for the stop.
void rgbled_publish_wake_all();
long long rgbled_now_ms();
void rgbled_sleep_ms(int ms);
bool rgbled_is_battery_led(int index);

// --- strip writers (rgbled_strip.cpp) ---
int rgbled_sysfs_write(const char *path, const std::string &text);
// The set_strip line of a frame; -1 when it would not fit.
int rgbled_strip_line(const rgbled_frame_t frame, std::string &line);
int set_strip_rgb(const rgbled_frame_t frame);
std::string rgbled_led_line(int index, int r, int g, int b);
std::string rgbled_all_line(int r, int g, int b);

// --- effects (rgbled_effects.cpp) ---
rgbled_rgb_t hsv_to_rgb(double hue, double value);
// Effect periods in ms for a speed (0 = default 128).
int rgbled_effect_period(int effect, uint8_t speed, int position);
// The 14 fill triples of an animated effect at time t_ms.
void rgbled_effect_fill(const rgbled_state_t &st, long long t_ms, rgbled_rgb_t out[RGBLED_FILL_LEDS]);
void *rgbled_effect_thread(void *);

// --- publish thread (rgbled_publish.cpp) ---
// The set_led writes for a state: (index, colour) pairs in order.
std::vector<std::pair<int, rgbled_rgb_t>> rgbled_publish_plan(const rgbled_state_t &st);
void *rgbled_publish_thread(void *);

// --- request server (rgbled_server.cpp) ---
void rgbled_handle_request(const rgbled_request_t &req, rgbled_response_t &resp);
void *rgbled_ipc_thread(void *);

// --- menu settings (rgbled_menu_config.cpp) ---
void rgbled_read_menu_config();
// Applies the settings text to the state (the part of rgbled_read_menu_config after the read).
void rgbled_apply_menu_config(const std::string &text);
// An integer after "key": 0 and the value, or -1.
int json_get_int(const char *text, const char *key, int *value);

// --- battery gauge (rgbled_battery.cpp) ---
enum rgbled_batt_state_t { RGBLED_BATT_NONE = -1, RGBLED_BATT_OFF = 0, RGBLED_BATT_GREEN = 1, RGBLED_BATT_YELLOW = 2, RGBLED_BATT_RED = 3 };
struct rgbled_gauge_t {
    int state;     // rgbled_batt_state_t shown, RGBLED_BATT_NONE before the first decision
    int candidate; // RGBLED_BATT_NONE when there is none
    int count;
};
float rgbled_soc_percent(float cell_volts);
// Cells for a boot voltage; *fallback set when out of the 2S-6S range (3 cells then).
int rgbled_cells_for(float volts, bool *fallback);
int rgbled_boot_state(float soc);
// One gauge decision; returns the shown state afterwards.
int rgbled_gauge_step(rgbled_gauge_t *g, float soc);
const char *rgbled_batt_name(int state);
void rgbled_batt_colour(int state, int rgb[3]);
// The gauge's smoothing of a new reading (first reading when !started).
float rgbled_smooth(float smoothed, bool started, float volts);

// --- boot animation (rgbled_boot.cpp) ---
// Every frame of the boot animation in order (the last is the settle frame).
std::vector<std::vector<rgbled_rgb_t>> rgbled_boot_frames(const int fill[3], const int battery[3]);
void rgbled_boot_animation();

// --- low-battery alarm (rgbled_alarm.cpp) ---
extern volatile int rgbled_alarm_flag;
void *rgbled_alarm_thread(void *);
