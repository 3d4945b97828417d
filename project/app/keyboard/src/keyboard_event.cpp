// Key record helpers shared by the key daemon and every reader of its records:
// key names by id and filling a record.
#include "keyboard_event.h"

#include <cstring>

static const char *const keyboard_key_names[] = {
    "NONE", "LEFT_DOWN", "LEFT_UP", "OK", "RIGHT_DOWN", "RIGHT_UP", "3D_SELECT", "BACK", "REC",
};

const char *vq_keyboard_key_name(int key_id)
{
    if (key_id < KEY_NONE || key_id > KEY_ID_MAX)
        return "NONE";
    return keyboard_key_names[key_id];
}

void keyboard_event_fill(keyboard_event_t *ev, int key_id, int adc, int state, int press_type,
                         int duration_ms, int32_t sec, int32_t usec)
{
    memset(ev, 0, sizeof *ev);
    ev->key_id = key_id;
    strncpy(ev->key_name, vq_keyboard_key_name(key_id), sizeof ev->key_name - 1);
    ev->adc = adc;
    ev->state = state;
    ev->press_type = press_type;
    ev->duration = duration_ms;
    ev->event_time_sec = sec;
    ev->event_time_usec = usec;
}
