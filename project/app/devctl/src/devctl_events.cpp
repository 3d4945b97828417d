// vq_devctl's request handler: one table of events 1 to 26, each with its action on
// the K4X7 module or the board, and its reply text or payload.
#include "devctl_daemon.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <syslog.h>

#define DEVCTL_FPGA "/sys/bus/spi/devices/spi0.0/"
#define DEVCTL_BACKLIGHT "/sys/class/backlight/backlight_left/brightness"
#define DEVCTL_ESP_CTRL "/sys/class/misc/esp8285_ctrl/"

typedef int (*devctl_action_fn)(k4x7_port_t *port, const devctl_request_t &req, devctl_response_t &reply);

static const char *devctl_ok(int rc) { return rc == 0 ? "OK" : "FAIL"; }

// Reply text of at most 63 characters at offset at of msg (0 for text, 1 after a byte).
static void __attribute__((format(printf, 3, 4))) devctl_text(devctl_response_t &reply, size_t at, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(reply.msg + at, sizeof reply.msg - at, fmt, ap);
    va_end(ap);
}

static int devctl_set_channel_evt(k4x7_port_t *port, const devctl_request_t &req, devctl_response_t &reply)
{
    syslog(LOG_INFO, "set_channel: channel=%d", req.param_int);
    int rc = port ? k4x7_set_channel(port, req.param_int, nullptr) : -1;
    devctl_text(reply, 0, "SET_CHANNEL %d %s", req.param_int, devctl_ok(rc));
    return rc;
}

static int devctl_set_auto_channel_evt(k4x7_port_t *port, const devctl_request_t &, devctl_response_t &reply)
{
    syslog(LOG_INFO, "set_auto_channel");
    int rc = port ? k4x7_set_auto_channel(port, nullptr) : -1;
    devctl_text(reply, 0, "SET_AUTO_CHANNEL %s", devctl_ok(rc));
    return rc;
}

static int devctl_set_power_evt(k4x7_port_t *port, const devctl_request_t &req, devctl_response_t &reply)
{
    syslog(LOG_INFO, "set_power: level=%d", req.param_int);
    int rc = port ? k4x7_set_power(port, req.param_int, nullptr) : -1;
    devctl_text(reply, 0, "SET_POWER %d %s", req.param_int, devctl_ok(rc));
    return rc;
}

static int devctl_set_brightness_evt(k4x7_port_t *, const devctl_request_t &req, devctl_response_t &reply)
{
    int ui = devctl_brightness_ui(req.param_int), hw = devctl_brightness_hw(req.param_int);
    syslog(LOG_INFO, "set_brightness: ui=%d%% hw=%d", ui, hw);
    int rc = devctl_write_sysfs(DEVCTL_BACKLIGHT, std::to_string(hw));
    devctl_text(reply, 0, "SET_BRIGHTNESS %d %s", req.param_int, devctl_ok(rc));
    return rc;
}

static int devctl_set_3d_mode_evt(k4x7_port_t *, const devctl_request_t &req, devctl_response_t &reply)
{
    int split = req.param_int != 0 ? 1 : 0;
    syslog(LOG_INFO, "set_3d_mode: mode=%d -> split_enable=%d", req.param_int, split);
    int rc = devctl_write_sysfs(DEVCTL_FPGA "split_enable", split ? "1" : "0");
    devctl_text(reply, 0, "SET_3D_MODE %d %s", req.param_int, devctl_ok(rc));
    return rc;
}

// Events 6, 7 and 8 only log and answer OK.
static int devctl_note_evt(k4x7_port_t *, const devctl_request_t &req, devctl_response_t &reply)
{
    static const struct {
        const char *log, *reply;
    } notes[] = {
        {"set_osd_latency: enable=%d", "SET_OSD_LATENCY %d %s"},
        {"set_osd_distance: enable=%d", "SET_OSD_DISTANCE %d %s"},
        {"set_duration: index=%d", "SET_DURATION %d %s"},
    };
    const auto &n = notes[req.event_type - DEVCTL_EVT_SET_OSD_LATENCY];
    syslog(LOG_INFO, n.log, req.param_int);
    devctl_text(reply, 0, n.reply, req.param_int, devctl_ok(0));
    return 0;
}

static int devctl_format_evt(k4x7_port_t *, const devctl_request_t &, devctl_response_t &reply)
{
    syslog(LOG_INFO, "format_sdcard: starting...");
    int rc = devctl_format_sdcard();
    devctl_text(reply, 0, "FORMAT_SDCARD %s", devctl_ok(rc));
    return rc;
}

static int devctl_reset_evt(k4x7_port_t *, const devctl_request_t &, devctl_response_t &reply)
{
    syslog(LOG_INFO, "reset_settings: removing %s", SETTINGS_FILE_PATH);
    int rc = devctl_reset_settings();
    devctl_text(reply, 0, "RESET_SETTINGS %s", devctl_ok(rc));
    return rc;
}

static int devctl_version_evt(k4x7_port_t *port, const devctl_request_t &, devctl_response_t &reply)
{
    k4x7_version_t v;
    if (!port || k4x7_get_version(port, &v) < 0)
        return -1;
    devctl_version_t out = {};
    out.air_fw = v.air_fw;
    out.ground_fw = v.ground_fw;
    memcpy(out.air_product, v.air_product, sizeof out.air_product);
    memcpy(out.ground_product, v.ground_product, sizeof out.ground_product);
    memcpy(reply.msg, &out, sizeof out);
    syslog(LOG_DEBUG, "devctl: GET_VERSION air_product=%.10s ground_product=%.10s air_fw=%u ground_fw=%u",
           v.air_product, v.ground_product, v.air_fw, v.ground_fw);
    return 0;
}

static int devctl_device_id_evt(k4x7_port_t *port, const devctl_request_t &, devctl_response_t &reply)
{
    k4x7_device_id_t ids;
    if (!port || k4x7_get_device_id(port, &ids) < 0)
        return -1;
    devctl_device_id_t out;
    memcpy(out.air_device_id, ids.air_id, sizeof out.air_device_id);
    memcpy(out.ground_device_id, ids.ground_id, sizeof out.ground_device_id);
    memcpy(reply.msg, &out, sizeof out);
    return 0;
}

static int devctl_signal_levels_evt(k4x7_port_t *port, const devctl_request_t &, devctl_response_t &reply)
{
    static_assert(sizeof(devctl_signal_levels_t) == K4X7_SIGNAL_LEVELS_LEN, "level layouts agree");
    uint8_t levels[K4X7_SIGNAL_LEVELS_LEN];
    if (!port || k4x7_get_signal_levels(port, levels) < 0)
        return -1;
    memcpy(reply.msg, levels, sizeof levels);
    return 0;
}

static int devctl_channel_mode_evt(k4x7_port_t *port, const devctl_request_t &, devctl_response_t &reply)
{
    if (!port)
        return -1;
    uint8_t mode = 0;
    int rc = k4x7_get_channel_mode(port, &mode);
    if (rc < 0)
        mode = 0;
    reply.msg[0] = (char)mode;
    devctl_text(reply, 1, "GET_CHANNEL_MODE %s mode=%u", devctl_ok(rc), mode);
    return rc;
}

static int devctl_tx_power_evt(k4x7_port_t *port, const devctl_request_t &, devctl_response_t &reply)
{
    if (!port) {
        fprintf(stderr, "[DEVCTL] GET_TX_POWER: k4x7 not ready\n");
        return -1;
    }
    fprintf(stderr, "[DEVCTL] GET_TX_POWER: calling k4x7_get_tx_power...\n");
    uint8_t power = 0;
    int rc = k4x7_get_tx_power(port, &power);
    if (rc < 0)
        power = 0;
    fprintf(stderr, "[DEVCTL] GET_TX_POWER: result=%d power=%u\n", rc, power);
    reply.msg[0] = (char)power;
    devctl_text(reply, 1, "GET_TX_POWER %s power=%u", devctl_ok(rc), power);
    return rc;
}

static int devctl_osd_info_evt(k4x7_port_t *port, const devctl_request_t &, devctl_response_t &reply)
{
    static_assert(sizeof(devctl_osd_info_t) == K4X7_OSD_INFO_LEN, "OSD layouts agree");
    uint8_t osd[K4X7_OSD_INFO_LEN];
    if (!port || k4x7_get_osd_info(port, osd) < 0)
        return -1;
    memcpy(reply.msg, osd, sizeof osd);
    return 0;
}

// Events 17 to 23: the FPGA's outputs, overlay outputs and video input, written as the
// full decimal text of param_int.
static int devctl_fpga_evt(k4x7_port_t *, const devctl_request_t &req, devctl_response_t &reply)
{
    char path[96];
    int rc;
    std::string value = std::to_string(req.param_int);
    if (req.event_type <= DEVCTL_EVT_SET_OUT3_EN) {
        int i = (int)req.event_type - DEVCTL_EVT_SET_OUT1_EN + 1;
        syslog(LOG_INFO, "set_out%d_enable: %d", i, req.param_int);
        snprintf(path, sizeof path, DEVCTL_FPGA "out%d_enable", i);
        rc = devctl_write_sysfs(path, value);
        devctl_text(reply, 0, "SET_OUT%d_EN %d %s", i, req.param_int, devctl_ok(rc));
    } else if (req.event_type <= DEVCTL_EVT_SET_OSD_OUT3_EN) {
        int i = (int)req.event_type - DEVCTL_EVT_SET_OSD_OUT1_EN + 1;
        syslog(LOG_INFO, "set_osd_out%d_enable: %d", i, req.param_int);
        snprintf(path, sizeof path, DEVCTL_FPGA "osd_out%d_enable", i);
        rc = devctl_write_sysfs(path, value);
        devctl_text(reply, 0, "SET_OSD_OUT%d_EN %d %s", i, req.param_int, devctl_ok(rc));
    } else {
        syslog(LOG_INFO, "set_video_input: %d", req.param_int);
        rc = devctl_write_sysfs(DEVCTL_FPGA "video_input", value);
        devctl_text(reply, 0, "SET_VIDEO_INPUT %d %s", req.param_int, devctl_ok(rc));
    }
    return rc;
}

static int devctl_esp_bind_evt(k4x7_port_t *, const devctl_request_t &, devctl_response_t &reply)
{
    syslog(LOG_INFO, "esp_bind: triggering 3x power cycle");
    int rc = devctl_write_sysfs(DEVCTL_ESP_CTRL "bind", "1");
    devctl_text(reply, 0, "ESP_BIND %s", devctl_ok(rc));
    return rc;
}

static int devctl_esp_status_evt(k4x7_port_t *, const devctl_request_t &, devctl_response_t &reply)
{
    uint8_t led_mode = 0;
    int rc = devctl_read_sysfs_u8(DEVCTL_ESP_CTRL "led_mode", &led_mode);
    if (rc == 0)
        syslog(LOG_INFO, "esp_get_status: led_mode=%u", led_mode);
    reply.msg[0] = (char)led_mode;
    devctl_text(reply, 1, "ESP_STATUS led_mode=%u %s", led_mode, devctl_ok(rc));
    return rc;
}

static int devctl_esp_power_evt(k4x7_port_t *, const devctl_request_t &req, devctl_response_t &reply)
{
    bool on = req.param_int != 0;
    syslog(LOG_INFO, "esp_set_power: %s", on ? "on" : "off");
    int rc = devctl_write_sysfs(DEVCTL_ESP_CTRL "chip_en", on ? "1" : "0");
    devctl_text(reply, 0, "ESP_SET_POWER %d %s", req.param_int, devctl_ok(rc));
    return rc;
}

// Indexed by event number; slot 0 unused.
static const devctl_action_fn devctl_actions[DEVCTL_EVT_LAST + 1] = {
    nullptr,
    devctl_set_channel_evt,
    devctl_set_auto_channel_evt,
    devctl_set_power_evt,
    devctl_set_brightness_evt,
    devctl_set_3d_mode_evt,
    devctl_note_evt,
    devctl_note_evt,
    devctl_note_evt,
    devctl_format_evt,
    devctl_reset_evt,
    devctl_version_evt,
    devctl_device_id_evt,
    devctl_signal_levels_evt,
    devctl_channel_mode_evt,
    devctl_tx_power_evt,
    devctl_osd_info_evt,
    devctl_fpga_evt,
    devctl_fpga_evt,
    devctl_fpga_evt,
    devctl_fpga_evt,
    devctl_fpga_evt,
    devctl_fpga_evt,
    devctl_fpga_evt,
    devctl_esp_bind_evt,
    devctl_esp_status_evt,
    devctl_esp_power_evt,
};

void devctl_handle(k4x7_port_t *port, const devctl_request_t &req, devctl_response_t &reply)
{
    memset(&reply, 0, sizeof reply);
    if (req.event_type != DEVCTL_EVT_GET_OSD_INFO)
        syslog(LOG_INFO, "handle: event_type=%u param_int=%d", req.event_type, req.param_int);
    if (req.event_type >= DEVCTL_EVT_FIRST && req.event_type <= DEVCTL_EVT_LAST) {
        reply.result = devctl_actions[req.event_type](port, req, reply) == 0 ? 0 : -1;
    } else {
        syslog(LOG_WARNING, "unknown event_type=%u", req.event_type);
        reply.result = -1;
        devctl_text(reply, 0, "UNKNOWN_EVENT %u", req.event_type);
    }
    if (reply.result != 0)
        syslog(LOG_WARNING, "response: event_type=%u result=%d msg=%.*s", req.event_type, reply.result,
               (int)sizeof reply.msg, reply.msg);
}
