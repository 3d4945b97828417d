// Synthetic key events: one record, or a whole short or long press, dispatched
// to the listeners exactly like scanned ones (the scanner's state is untouched).
#include "keyboard.h"
#include "keyboard_log.h"

#include <chrono>
#include <cstdint>
#include <sys/time.h>
#include <thread>

#define KB_INJECT_RELEASE_DELAY_MS 100

int vq_keyboard_inject_state(int key_id, int state, int press_type, long duration_ms)
{
    const keyboard_key_map_t *row = keyboard_key_row(vq_keyboard_variant(), key_id);
    if (!row || duration_ms < 0)
        return -1;
    struct timeval now;
    gettimeofday(&now, nullptr);
    keyboard_event_t ev;
    int adc = (row->lowest + row->highest) / 2;
    keyboard_event_fill(&ev, key_id, adc, state, press_type,
                        duration_ms > INT32_MAX ? INT32_MAX : (int)duration_ms, (int32_t)now.tv_sec,
                        (int32_t)now.tv_usec);
    kb_log(LOG_DEBUG, "[KB-INJECT] injecting key=%s(%d) state=%d type=%d dur=%ldms adc=%d", ev.key_name,
           key_id, state, press_type, duration_ms, adc);
    vq_keyboard_dispatch(&ev);
    kb_log(LOG_DEBUG, "[KB-INJECT] inject done for key=%s(%d) state=%d", ev.key_name, key_id, state);
    return 0;
}

static void kb_inject_sleep_ms(long ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int vq_keyboard_inject_action(int key_id, int press_type)
{
    keyboard_config_t cfg;
    vq_keyboard_get_config(&cfg);
    if (vq_keyboard_inject_state(key_id, KEY_STATE_PRESSED, PRESS_SHORT, 0) < 0)
        return -1;
    if (press_type == PRESS_LONG) {
        // A negative minimum (-l) plays as 0, so the press still completes.
        long long_min = cfg.long_min_ms < 0 ? 0 : cfg.long_min_ms;
        kb_inject_sleep_ms(long_min);
        if (vq_keyboard_inject_state(key_id, KEY_STATE_HELD, PRESS_LONG, long_min) < 0)
            return -1;
        kb_inject_sleep_ms(KB_INJECT_RELEASE_DELAY_MS);
        return vq_keyboard_inject_state(key_id, KEY_STATE_RELEASED, PRESS_LONG,
                                        long_min + KB_INJECT_RELEASE_DELAY_MS);
    }
    kb_inject_sleep_ms(KB_INJECT_RELEASE_DELAY_MS);
    return vq_keyboard_inject_state(key_id, KEY_STATE_RELEASED, PRESS_SHORT, KB_INJECT_RELEASE_DELAY_MS);
}
