// Device-control wrappers: one thin call per event of the table, decoding the reply's
// payload or leading byte into the caller's out-values (written only on success).
#include "devctl_client.h"

#include <cstring>

int devctl_set_channel(int channel) { return devctl_cli(DEVCTL_EVT_SET_CHANNEL, channel, nullptr); }
int devctl_set_auto_channel(int value) { return devctl_cli(DEVCTL_EVT_SET_AUTO_CHANNEL, value, nullptr); }
int devctl_set_power(int level) { return devctl_cli(DEVCTL_EVT_SET_POWER, level, nullptr); }
int devctl_set_brightness(int percent) { return devctl_cli(DEVCTL_EVT_SET_BRIGHTNESS, percent, nullptr); }
int devctl_set_3d_mode(int mode) { return devctl_cli(DEVCTL_EVT_SET_3D_MODE, mode, nullptr); }
int devctl_set_osd_latency(int enable) { return devctl_cli(DEVCTL_EVT_SET_OSD_LATENCY, enable, nullptr); }
int devctl_set_osd_distance(int enable) { return devctl_cli(DEVCTL_EVT_SET_OSD_DISTANCE, enable, nullptr); }
int devctl_set_duration(int index) { return devctl_cli(DEVCTL_EVT_SET_DURATION, index, nullptr); }
int devctl_format_sdcard(devctl_response_t *reply) { return devctl_cli(DEVCTL_EVT_FORMAT_SDCARD, 0, reply); }
int devctl_reset_settings(devctl_response_t *reply) { return devctl_cli(DEVCTL_EVT_RESET_SETTINGS, 0, reply); }
int devctl_set_video_input(int input) { return devctl_cli(DEVCTL_EVT_SET_VIDEO_INPUT, input, nullptr); }
int devctl_esp_bind() { return devctl_cli(DEVCTL_EVT_ESP_BIND, 0, nullptr); }
int devctl_esp_set_power(int on) { return devctl_cli(DEVCTL_EVT_ESP_SET_POWER, on ? 1 : 0, nullptr); }

// Copies n payload bytes and a NUL into out (n + 1 bytes).
static void devctl_copy_terminated(char *out, const char *payload, size_t n)
{
    memcpy(out, payload, n);
    out[n] = '\0';
}

int devctl_get_version_full(uint8_t *air_fw, uint8_t *ground_fw, char air_product[11],
                            char ground_product[11])
{
    devctl_response_t resp;
    int rc = devctl_cli(DEVCTL_EVT_GET_VERSION, 0, &resp);
    if (rc != 0)
        return rc;
    devctl_version_t v;
    memcpy(&v, resp.msg, sizeof v);
    if (air_fw)
        *air_fw = v.air_fw;
    if (ground_fw)
        *ground_fw = v.ground_fw;
    if (air_product)
        devctl_copy_terminated(air_product, v.air_product, sizeof v.air_product);
    if (ground_product)
        devctl_copy_terminated(ground_product, v.ground_product, sizeof v.ground_product);
    return 0;
}

int devctl_get_version(uint8_t *air_fw, uint8_t *ground_fw)
{
    return devctl_get_version_full(air_fw, ground_fw, nullptr, nullptr);
}

int devctl_get_device_id(char air_id[17], char ground_id[17])
{
    devctl_response_t resp;
    int rc = devctl_cli(DEVCTL_EVT_GET_DEVICE_ID, 0, &resp);
    if (rc != 0)
        return rc;
    devctl_device_id_t ids;
    memcpy(&ids, resp.msg, sizeof ids);
    if (air_id)
        devctl_copy_terminated(air_id, ids.air_device_id, sizeof ids.air_device_id);
    if (ground_id)
        devctl_copy_terminated(ground_id, ids.ground_device_id, sizeof ids.ground_device_id);
    return 0;
}

int devctl_get_signal_levels(uint8_t air[DEVCTL_CHANNEL_COUNT], uint8_t ground[DEVCTL_CHANNEL_COUNT])
{
    devctl_response_t resp;
    int rc = devctl_cli(DEVCTL_EVT_GET_SIGNAL_LEVELS, 0, &resp);
    if (rc != 0)
        return rc;
    devctl_signal_levels_t levels;
    memcpy(&levels, resp.msg, sizeof levels);
    if (air)
        memcpy(air, levels.air, sizeof levels.air);
    if (ground)
        memcpy(ground, levels.ground, sizeof levels.ground);
    return 0;
}

// Events whose reply carries one value byte before its text.
static int devctl_get_byte(uint32_t event_type, uint8_t *out)
{
    devctl_response_t resp;
    int rc = devctl_cli(event_type, 0, &resp);
    if (rc == 0 && out)
        *out = static_cast<uint8_t>(resp.msg[0]);
    return rc;
}

int devctl_get_channel_mode(uint8_t *mode) { return devctl_get_byte(DEVCTL_EVT_GET_CHANNEL_MODE, mode); }
int devctl_get_tx_power(uint8_t *power) { return devctl_get_byte(DEVCTL_EVT_GET_TX_POWER, power); }
int devctl_esp_get_status(uint8_t *led_mode) { return devctl_get_byte(DEVCTL_EVT_ESP_STATUS, led_mode); }

int devctl_query_osd(uint32_t *bitrate, uint16_t *distance, uint8_t *channel, uint8_t *link,
                     int8_t *signal_level, int8_t *air_temp, int8_t *ground_temp)
{
    devctl_response_t resp;
    int rc = devctl_cli(DEVCTL_EVT_GET_OSD_INFO, 0, &resp);
    if (rc != 0)
        return rc;
    devctl_osd_info_t osd;
    memcpy(&osd, resp.msg, sizeof osd);
    if (bitrate)
        *bitrate = osd.bitrate;
    if (distance)
        *distance = osd.distance;
    if (channel)
        *channel = osd.channel;
    if (link)
        *link = osd.link;
    if (signal_level)
        *signal_level = osd.signal_level;
    if (air_temp)
        *air_temp = osd.air_temp;
    if (ground_temp)
        *ground_temp = osd.ground_temp;
    return 0;
}

int devctl_set_out_enable(int index, int enable)
{
    if (index < 1 || index > 3)
        return -1;
    return devctl_cli(DEVCTL_EVT_SET_OUT1_EN - 1 + index, enable, nullptr);
}

int devctl_set_osd_out_enable(int index, int enable)
{
    if (index < 1 || index > 3)
        return -1;
    return devctl_cli(DEVCTL_EVT_SET_OSD_OUT1_EN - 1 + index, enable, nullptr);
}
