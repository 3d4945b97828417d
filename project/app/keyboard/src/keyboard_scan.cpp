// Key scanner rules: the third reading of one key makes a press (readings of no
// key do not break the count, another key restarts it); holding past the
// long-press minimum sends one HELD; the release needs three readings in a row
// that are not the pressed key (lite: the first reading of no key).
#include "keyboard_scan.h"

#include <climits>

long keyboard_press_duration_ms(const keyboard_scan_t *s, int64_t mono_us)
{
    int64_t ms = (mono_us - s->press_us) / 1000;
    if (ms < 0)
        return 0;
    return ms > INT32_MAX ? INT32_MAX : (long)ms;
}

static void scan_event(int key_id, int adc, int state, int press_type, long duration,
                       const keyboard_pass_time_t &t, keyboard_scan_result_t *out)
{
    keyboard_event_fill(&out->event, key_id, adc, state, press_type, (int)duration, t.wall_sec,
                        t.wall_usec);
    out->channel = 0;
}

static int scan_idle(keyboard_scan_t *s, int key, int channel, int reading,
                     const keyboard_pass_time_t &t, keyboard_scan_result_t *out)
{
    if (key == KEY_NONE)
        return 0;
    if (key != s->candidate) {
        s->candidate = key;
        s->candidate_count = 1;
        return 0;
    }
    if (++s->candidate_count <= 2)
        return 0;
    s->candidate = 0;
    s->candidate_count = 0;
    s->pressed = true;
    s->pressed_key = key;
    s->press_us = t.mono_us;
    s->press_adc = reading;
    s->held_sent = false;
    s->release_count = 0;
    scan_event(key, reading, KEY_STATE_PRESSED, PRESS_SHORT, 0, t, out);
    out->channel = channel;
    return 1;
}

static int scan_hold(keyboard_scan_t *s, int long_min_ms, const keyboard_pass_time_t &t,
                     keyboard_scan_result_t *out)
{
    s->release_count = 0;
    if (s->held_sent)
        return 0;
    long duration = keyboard_press_duration_ms(s, t.mono_us);
    if (duration < long_min_ms)
        return 0;
    s->held_sent = true;
    scan_event(s->pressed_key, s->press_adc, KEY_STATE_HELD, PRESS_LONG, duration, t, out);
    return 1;
}

static int scan_release(keyboard_scan_t *s, int long_min_ms, const keyboard_pass_time_t &t,
                        keyboard_scan_result_t *out)
{
    long duration = keyboard_press_duration_ms(s, t.mono_us);
    int type = duration >= long_min_ms ? PRESS_LONG : PRESS_SHORT;
    scan_event(s->pressed_key, s->press_adc, KEY_STATE_RELEASED, type, duration, t, out);
    s->pressed = false;
    s->release_count = 0;
    s->press_adc = 0;
    s->pressed_key = 0;
    s->held_sent = false;
    return 1;
}

int keyboard_scan_step(keyboard_scan_t *s, const keyboard_variant_t *v, int long_min_ms,
                       const int readings[KB_MAX_CHANNELS], const keyboard_pass_time_t &t,
                       keyboard_scan_result_t *out)
{
    if (v->lite && readings[0] < 0)
        return 0;
    int channel = 0;
    int key = keyboard_classify(v, readings, &channel);
    int reading = readings[channel];
    if (!s->pressed)
        return scan_idle(s, key, channel, reading, t, out);
    if (v->lite) {
        // One channel: any key keeps the press alive, the first reading of no key ends it.
        if (key != KEY_NONE)
            return scan_hold(s, long_min_ms, t, out);
        return scan_release(s, long_min_ms, t, out);
    }
    if (key == s->pressed_key)
        return scan_hold(s, long_min_ms, t, out);
    if (++s->release_count <= 2)
        return 0;
    return scan_release(s, long_min_ms, t, out);
}
