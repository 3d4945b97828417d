// vq_rgbled's boot animation: the fill ramps up to its peak, then falls back while
// the battery LEDs light, then the strip settles on the fill and battery colours.
#include "rgbled.h"

#include <algorithm>
#include <syslog.h>

#define RGBLED_RAMP_STEPS 50
#define RGBLED_RAMP_STEP_MS 50

static uint8_t rgbled_byte(int v) { return (uint8_t)std::min(255, std::max(0, v)); }

static std::vector<rgbled_rgb_t> rgbled_frame_of(const int fill[3], const int battery[3])
{
    std::vector<rgbled_rgb_t> f(RGBLED_LEDS);
    for (int i = 0; i < RGBLED_LEDS; i++) {
        const int *c = rgbled_is_battery_led(i) ? battery : fill;
        f[i] = {rgbled_byte(c[0]), rgbled_byte(c[1]), rgbled_byte(c[2])};
    }
    return f;
}

std::vector<std::vector<rgbled_rgb_t>> rgbled_boot_frames(const int fill[3], const int battery[3])
{
    const int off[3] = {0, 0, 0};
    int peak[3], drop[3], batt_ramp[3] = {battery[0] * 255 / 100, battery[1] * 255 / 100, 0};
    for (int c = 0; c < 3; c++) {
        peak[c] = fill[c] * 255 / 50;
        drop[c] = peak[c] - (fill[c] * 255) / 100;
    }
    std::vector<std::vector<rgbled_rgb_t>> frames{rgbled_frame_of(off, off)};
    for (int k = 1; k <= RGBLED_RAMP_STEPS; k++) {
        int f[3] = {k * peak[0] / 50, k * peak[1] / 50, k * peak[2] / 50};
        frames.push_back(rgbled_frame_of(f, off));
    }
    for (int k = 1; k <= RGBLED_RAMP_STEPS; k++) {
        int f[3] = {peak[0] - k * drop[0] / 50, peak[1] - k * drop[1] / 50, peak[2] - k * drop[2] / 50};
        frames.push_back(rgbled_frame_of(f, batt_ramp));
    }
    frames.push_back(rgbled_frame_of(fill, battery));
    return frames;
}

void rgbled_boot_animation()
{
    rgbled_state_t st = rgbled_state_copy();
    syslog(LOG_INFO,
           "[RGB] boot animation: fill ramp %d ms then battery ramp %d ms (fill peak=%d,%d,%d, batt peak=%d,%d,%d, "
           "settle=%d,%d,%d)",
           RGBLED_RAMP_STEPS * RGBLED_RAMP_STEP_MS, RGBLED_RAMP_STEPS * RGBLED_RAMP_STEP_MS, st.fill[0] * 255 / 50,
           st.fill[1] * 255 / 50, st.fill[2] * 255 / 50, st.battery[0] * 255 / 50, st.battery[1] * 255 / 50,
           st.battery[2] * 255 / 50, st.battery[0], st.battery[1], st.battery[2]);
    std::vector<std::vector<rgbled_rgb_t>> frames = rgbled_boot_frames(st.fill, st.battery);
    // The off frame, the ramps while the daemon runs, and always the settle frame.
    for (size_t i = 0; i + 1 < frames.size(); i++) {
        if (i > 0 && !rgbled_running)
            break;
        set_strip_rgb(frames[i].data());
        if (i > 0)
            rgbled_sleep_ms(RGBLED_RAMP_STEP_MS);
    }
    set_strip_rgb(frames.back().data());
    syslog(LOG_INFO, "[RGB] boot animation done: fill=(%d,%d,%d) battery=(%d,%d,%d)", st.fill[0], st.fill[1],
           st.fill[2], st.battery[0], st.battery[1], st.battery[2]);
}
