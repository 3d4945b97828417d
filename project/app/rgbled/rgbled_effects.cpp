// vq_rgbled's effect thread: the fill's six animations (breathing, rainbow, wave,
// chase, comet, twinkle) as a function of the monotonic time, one set_strip frame
// every 80 ms with the battery LEDs; the static fill is the publish thread's.
#include "rgbled.h"

#include <algorithm>
#include <cmath>
#include <syslog.h>

static const double RGBLED_PI = 3.14159265358979323846;

rgbled_rgb_t hsv_to_rgb(double hue, double value)
{
    while (hue < 0)
        hue += 360;
    while (hue >= 360)
        hue -= 360;
    value = std::min(1.0, std::max(0.0, value));
    double h = hue / 60.0, c = value, x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1));
    double r, g, b;
    switch ((int)h) {
    case 0: r = c, g = x, b = 0; break;
    case 1: r = x, g = c, b = 0; break;
    case 2: r = 0, g = c, b = x; break;
    case 3: r = 0, g = x, b = c; break;
    case 4: r = x, g = 0, b = c; break;
    default: r = c, g = 0, b = x; break;
    }
    return {(uint8_t)(r * 255 + 0.5), (uint8_t)(g * 255 + 0.5), (uint8_t)(b * 255 + 0.5)};
}

int rgbled_effect_period(int effect, uint8_t speed, int position)
{
    int s = (speed ? speed : 128) - 1;
    switch (effect) {
    case RGBLED_EFFECT_BREATHING: return 4000 - s * 3750 / 254;
    case RGBLED_EFFECT_RAINBOW:
    case RGBLED_EFFECT_WAVE: return 8000 - s * 7200 / 254;
    case RGBLED_EFFECT_CHASE: return 3000 - s * 2800 / 254;
    case RGBLED_EFFECT_COMET: return 3000 - s * 2600 / 254;
    case RGBLED_EFFECT_TWINKLE: return (137 * position % 600) + 2500 - s * 2100 / 254;
    default: return 0;
    }
}

static uint8_t rgbled_scale(int channel, double f)
{
    int v = (int)(channel * f);
    return (uint8_t)std::min(255, std::max(0, v));
}

static rgbled_rgb_t rgbled_fill_times(const int fill[3], double f)
{
    return {rgbled_scale(fill[0], f), rgbled_scale(fill[1], f), rgbled_scale(fill[2], f)};
}

void rgbled_effect_fill(const rgbled_state_t &st, long long t_ms, rgbled_rgb_t out[RGBLED_FILL_LEDS])
{
    double v = (st.brightness ? st.brightness : 50) / 255.0;
    double a = std::min(1.0, v / (50.0 / 255.0));
    int period = rgbled_effect_period(st.effect, st.speed, 0);
    for (int i = 0; i < RGBLED_FILL_LEDS; i++) {
        switch (st.effect) {
        case RGBLED_EFFECT_BREATHING: {
            double x = (double)(t_ms % period) / period;
            out[i] = rgbled_fill_times(st.fill, 0.05 + 0.95 * (1 - std::cos(2 * RGBLED_PI * x)) / 2);
            break;
        }
        case RGBLED_EFFECT_RAINBOW:
        case RGBLED_EFFECT_WAVE: {
            double hue = (double)(t_ms % period) * 360.0 / period;
            if (st.effect == RGBLED_EFFECT_WAVE)
                hue += i * 25.714285;
            out[i] = hsv_to_rgb(hue, v);
            break;
        }
        case RGBLED_EFFECT_CHASE: {
            int p = std::min(13, (int)(14 * (t_ms % period) / period));
            out[i] = rgbled_fill_times(st.fill, i == p ? a : 0);
            break;
        }
        case RGBLED_EFFECT_COMET: {
            double head = 14.0 * (double)(t_ms % period) / period, d = head - i;
            if (d < 0)
                d += 14;
            out[i] = rgbled_fill_times(st.fill, d < 4.5 ? a * (4.5 - d) / 4.5 : 0);
            break;
        }
        case RGBLED_EFFECT_TWINKLE: {
            long long pi = rgbled_effect_period(st.effect, st.speed, i), ti = t_ms + 211 * i;
            double y = std::sin(2 * RGBLED_PI * (double)(ti % pi) / (double)pi);
            out[i] = rgbled_fill_times(st.fill, y > 0 ? a * y * y : 0);
            break;
        }
        default:
            out[i] = rgbled_fill_times(st.fill, 1.0);
            break;
        }
    }
}

void *rgbled_effect_thread(void *)
{
    syslog(LOG_INFO, "[RGB-FX] effect thread started");
    while (rgbled_running) {
        if (rgbled_state_copy().effect == RGBLED_EFFECT_STATIC) {
            rgbled_sleep_ms(RGBLED_STATIC_IDLE_MS);
            continue;
        }
        long long t = rgbled_now_ms();
        rgbled_rgb_t fill[RGBLED_FILL_LEDS];
        rgbled_state_lock();
        rgbled_state_t st = *rgbled_state_locked();
        bool animated = st.effect != RGBLED_EFFECT_STATIC;
        if (animated)
            rgbled_effect_fill(st, t, fill);
        rgbled_state_unlock();
        if (animated) {
            rgbled_frame_t frame;
            for (int i = 0; i < RGBLED_LEDS; i++) {
                if (rgbled_is_battery_led(i))
                    frame[i] = st.battery_valid ? rgbled_rgb_t{(uint8_t)st.battery[0], (uint8_t)st.battery[1], 0}
                                                : rgbled_rgb_t{0, 0, 0};
                else
                    frame[i] = fill[i - RGBLED_FILL_FIRST];
            }
            set_strip_rgb(frame);
        }
        rgbled_sleep_ms(RGBLED_EFFECT_FRAME_MS);
    }
    syslog(LOG_INFO, "[RGB-FX] effect thread stopped");
    return nullptr;
}
