// LED-daemon operations: one call per operation, range checks before anything is
// sent (-22), payload bytes of the two queries into the caller's out-values.
#include "rgbled_client.h"

int rgbled_set_fill_preset(unsigned preset)
{
    if (preset > RGBLED_PRESET_MAX)
        return RGBLED_EINVAL;
    return rgbled_cli_request(RGBLED_OP_SET_FILL_PRESET, static_cast<int32_t>(preset), nullptr);
}

int rgbled_set_fill_rgb(uint8_t red, uint8_t green, uint8_t blue)
{
    int32_t colour = (red << 16) | (green << 8) | blue;
    return rgbled_cli_request(RGBLED_OP_SET_FILL_RGB, colour, nullptr);
}

int rgbled_get_fill(uint8_t *red, uint8_t *green, uint8_t *blue, uint8_t *is_default)
{
    rgbled_response_t resp;
    int rc = rgbled_cli_request(RGBLED_OP_GET_FILL, 0, &resp);
    if (rc != 0)
        return rc;
    const uint8_t *d = reinterpret_cast<const uint8_t *>(resp.data);
    if (red)
        *red = d[0];
    if (green)
        *green = d[1];
    if (blue)
        *blue = d[2];
    if (is_default)
        *is_default = d[3];
    return 0;
}

int rgbled_reset() { return rgbled_cli_request(RGBLED_OP_RESET_FILL, 0, nullptr); }

int rgbled_ping() { return rgbled_cli_request(RGBLED_OP_PING_DAEMON, 0, nullptr); }

int rgbled_set_fill_effect(unsigned effect, uint8_t speed, uint8_t brightness)
{
    if (effect > RGBLED_EFFECT_MAX)
        return RGBLED_EINVAL;
    rgbled_request_t req;
    rgbled_request_fill(&req, RGBLED_OP_SET_FILL_EFFECT, static_cast<int32_t>(effect));
    req.speed = speed;
    req.brightness = brightness;
    return rgbled_cli(&req, nullptr);
}

int rgbled_get_fill_effect(int32_t *effect, uint8_t *speed, uint8_t *brightness)
{
    rgbled_response_t resp;
    int rc = rgbled_cli_request(RGBLED_OP_GET_FILL_EFFECT, 0, &resp);
    if (rc != 0)
        return rc;
    const uint8_t *d = reinterpret_cast<const uint8_t *>(resp.data);
    if (effect)
        *effect = d[0];
    if (speed)
        *speed = d[1];
    if (brightness)
        *brightness = d[2];
    return 0;
}
