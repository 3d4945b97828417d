// vq_rgbled's publish thread: rewrites the static fill and the battery LEDs through
// set_led at once on a publish request and every 2000 ms as a keep-alive against
// lost LED state.
#include "rgbled.h"

#include <cerrno>
#include <cstring>
#include <syslog.h>

std::vector<std::pair<int, rgbled_rgb_t>> rgbled_publish_plan(const rgbled_state_t &st)
{
    std::vector<std::pair<int, rgbled_rgb_t>> plan;
    bool is_static = st.effect == RGBLED_EFFECT_STATIC;
    rgbled_rgb_t fill = {(uint8_t)st.fill[0], (uint8_t)st.fill[1], (uint8_t)st.fill[2]};
    rgbled_rgb_t battery = {(uint8_t)st.battery[0], (uint8_t)st.battery[1], (uint8_t)st.battery[2]};
    for (int i = 0; i < RGBLED_LEDS; i++) {
        if (rgbled_is_battery_led(i) && st.battery_valid)
            plan.push_back({i, battery});
        else if (!rgbled_is_battery_led(i) && is_static)
            plan.push_back({i, fill});
    }
    return plan;
}

void *rgbled_publish_thread(void *)
{
    syslog(LOG_INFO, "[RGB-PUB] publish thread started (keepalive=%d ms)", RGBLED_KEEPALIVE_MS);
    for (;;) {
        rgbled_publish_wait(RGBLED_KEEPALIVE_MS);
        if (!rgbled_running)
            break;
        for (const auto &led : rgbled_publish_plan(rgbled_state_copy()))
            if (rgbled_sysfs_write(RGBLED_SET_LED, rgbled_led_line(led.first, led.second.r, led.second.g, led.second.b)) < 0)
                syslog(LOG_ERR, "[RGB] failed to write %s idx=%d: %s", RGBLED_SET_LED, led.first, strerror(errno));
    }
    syslog(LOG_INFO, "[RGB-PUB] publish thread stopped");
    return nullptr;
}
