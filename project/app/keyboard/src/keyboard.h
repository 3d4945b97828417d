// The key daemon's scanner: ADC channels, configuration, scan loop, listener
// table with dispatch, and injection of synthetic events.
#pragma once
#include "keyboard_event.h"
#include "keyboard_keys.h"

#include <cstdint>

#define KB_SHORT_MAX_DEFAULT 500
#define KB_LONG_MIN_DEFAULT 501
#define KB_MAX_LISTENERS 16
#define KB_SCAN_PERIOD_MS 20
#define KB_LITE_FAILED_READ_SLEEP_MS 50

struct keyboard_config_t {
    int32_t short_max_ms; // only logged and shown
    int32_t long_min_ms;  // decides HELD and LONG
};
static_assert(sizeof(keyboard_config_t) == 8, "keyboard_config_t is two i32");

typedef int (*keyboard_listener_fn)(const keyboard_event_t *ev, int user);

struct keyboard_listener_t {
    keyboard_listener_fn callback;
    int32_t user;
    bool active;
};

// Chooses the build's tables and texts (before vq_keyboard_init); dual by default.
void vq_keyboard_set_variant(const keyboard_variant_t *v);
const keyboard_variant_t *vq_keyboard_variant();

int vq_keyboard_init();
int vq_keyboard_set_config(const keyboard_config_t *cfg);
int vq_keyboard_get_config(keyboard_config_t *cfg);
keyboard_listener_t *vq_keyboard_register_listener(keyboard_listener_fn cb, int user);
void vq_keyboard_dispatch(const keyboard_event_t *ev);
int vq_keyboard_run();
void vq_keyboard_stop(); // async-signal-safe
int vq_keyboard_inject_state(int key_id, int state, int press_type, long duration_ms);
int vq_keyboard_inject_action(int key_id, int press_type);
void vq_keyboard_print_info();
void vq_keyboard_cleanup();
