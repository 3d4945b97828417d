// Press, HELD and release rules of the key scanner, as one step per pass of
// readings. Durations come from the monotonic clock; event_time is wall-clock.
#pragma once
#include "keyboard_keys.h"

#include <cstdint>

struct keyboard_scan_t {
    // idle side
    int candidate;        // key id, 0 = none
    int candidate_count;
    // pressed side
    bool pressed;
    int pressed_key;
    int64_t press_us;     // monotonic time of the pass that completed the press
    int press_adc;        // reading at the press
    bool held_sent;
    int release_count;
};

// The time of one pass: monotonic for durations, wall clock for event_time.
struct keyboard_pass_time_t {
    int64_t mono_us;
    int32_t wall_sec;
    int32_t wall_usec;
};

// What one pass produced.
struct keyboard_scan_result_t {
    keyboard_event_t event;
    int channel;          // channel of the press (PRESSED only)
};

// Applies one pass of readings (-1 for a failed channel); returns 1 with *out
// filled when the pass produced an event, else 0. A lite pass with a failed
// reading changes nothing.
int keyboard_scan_step(keyboard_scan_t *s, const keyboard_variant_t *v, int long_min_ms,
                       const int readings[KB_MAX_CHANNELS], const keyboard_pass_time_t &t,
                       keyboard_scan_result_t *out);

// Milliseconds from the press to a pass, truncated, kept within an i32.
long keyboard_press_duration_ms(const keyboard_scan_t *s, int64_t mono_us);
