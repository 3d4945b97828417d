// Key record of the key daemon: the 44-byte keyboard_event_t pushed to every
// subscriber of /tmp/vq_keyboard.sock and of TCP port 22345, with its key ids,
// states, press types and the key names.
#pragma once
#include <cstddef>
#include <cstdint>

#define VQ_KEYBOARD_SOCK "/tmp/vq_keyboard.sock"
#define VQ_KEYBOARD_INJECT_PORT 22345
#define VQ_KEYBOARD_KEY_NAME_LEN 16

typedef enum {
    KEY_NONE = 0,
    KEY_LEFT_DOWN = 1,
    KEY_LEFT_UP = 2,
    KEY_OK = 3,
    KEY_RIGHT_DOWN = 4,
    KEY_RIGHT_UP = 5,
    KEY_3D_SELECT = 6,
    KEY_BACK = 7,
    KEY_REC = 8,
} keyboard_key_id_t;

#define KEY_ID_MAX KEY_REC

typedef enum {
    KEY_STATE_RELEASED = 0,
    KEY_STATE_PRESSED = 1,
    KEY_STATE_HELD = 2,
} keyboard_key_state_t;

typedef enum {
    PRESS_SHORT = 0,
    PRESS_LONG = 1,
} keyboard_press_type_t;

// Little-endian on the wire, sent raw as this struct (both the goggles and the PC are
// little-endian); a reader reads exactly 44 bytes per record.
struct keyboard_event_t {
    int32_t key_id;                          // keyboard_key_id_t
    char key_name[VQ_KEYBOARD_KEY_NAME_LEN]; // NUL-terminated, rest zero
    int32_t adc;                             // reading that completed the press
    int32_t state;                           // keyboard_key_state_t
    int32_t press_type;                      // keyboard_press_type_t
    int32_t duration;                        // ms since the press, 0 for PRESSED
    int32_t event_time_sec;                  // wall-clock time of the event
    int32_t event_time_usec;
};

static_assert(sizeof(keyboard_event_t) == 44, "keyboard_event_t is 44 bytes");
static_assert(offsetof(keyboard_event_t, key_id) == 0, "key_id at 0");
static_assert(offsetof(keyboard_event_t, key_name) == 4, "key_name at 4");
static_assert(offsetof(keyboard_event_t, adc) == 20, "adc at 20");
static_assert(offsetof(keyboard_event_t, state) == 24, "state at 24");
static_assert(offsetof(keyboard_event_t, press_type) == 28, "press_type at 28");
static_assert(offsetof(keyboard_event_t, duration) == 32, "duration at 32");
static_assert(offsetof(keyboard_event_t, event_time_sec) == 36, "event_time_sec at 36");
static_assert(offsetof(keyboard_event_t, event_time_usec) == 40, "event_time_usec at 40");

#define KEYBOARD_EVENT_SIZE 44

// The key's name ("LEFT_DOWN" ... "REC"); "NONE" for any other value.
const char *vq_keyboard_key_name(int key_id);

// Fills an event: name from the id (bounded, rest zero), the given fields and time.
void keyboard_event_fill(keyboard_event_t *ev, int key_id, int adc, int state, int press_type,
                         int duration_ms, int32_t sec, int32_t usec);
