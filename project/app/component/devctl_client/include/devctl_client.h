// Device-control client: the records of /tmp/vq_devctl.sock (one 88-byte request and
// one 68-byte reply per connection), the event numbers, the reply payloads, the core
// call devctl_cli and one wrapper per event.
#pragma once
#include <cstddef>
#include <cstdint>

#define DEVCTL_SOCK_PATH "/tmp/vq_devctl.sock"
#define DEVCTL_MAGIC 0x56514443u // "VQDC"; bytes 43 44 51 56 on the socket
#define DEVCTL_REQUEST_SIZE 88
#define DEVCTL_RESPONSE_SIZE 68
#define DEVCTL_MSG_SIZE 64
#define DEVCTL_SEND_TIMEOUT_S 1
#define DEVCTL_RECV_TIMEOUT_S 3

typedef enum {
    DEVCTL_EVT_SET_CHANNEL = 1,
    DEVCTL_EVT_SET_AUTO_CHANNEL = 2,
    DEVCTL_EVT_SET_POWER = 3,
    DEVCTL_EVT_SET_BRIGHTNESS = 4,
    DEVCTL_EVT_SET_3D_MODE = 5,
    DEVCTL_EVT_SET_OSD_LATENCY = 6,
    DEVCTL_EVT_SET_OSD_DISTANCE = 7,
    DEVCTL_EVT_SET_DURATION = 8,
    DEVCTL_EVT_FORMAT_SDCARD = 9,
    DEVCTL_EVT_RESET_SETTINGS = 10,
    DEVCTL_EVT_GET_VERSION = 11,
    DEVCTL_EVT_GET_DEVICE_ID = 12,
    DEVCTL_EVT_GET_SIGNAL_LEVELS = 13,
    DEVCTL_EVT_GET_CHANNEL_MODE = 14,
    DEVCTL_EVT_GET_TX_POWER = 15,
    DEVCTL_EVT_GET_OSD_INFO = 16,
    DEVCTL_EVT_SET_OUT1_EN = 17,
    DEVCTL_EVT_SET_OUT2_EN = 18,
    DEVCTL_EVT_SET_OUT3_EN = 19,
    DEVCTL_EVT_SET_OSD_OUT1_EN = 20,
    DEVCTL_EVT_SET_OSD_OUT2_EN = 21,
    DEVCTL_EVT_SET_OSD_OUT3_EN = 22,
    DEVCTL_EVT_SET_VIDEO_INPUT = 23,
    DEVCTL_EVT_ESP_BIND = 24,
    DEVCTL_EVT_ESP_STATUS = 25,
    DEVCTL_EVT_ESP_SET_POWER = 26,
} devctl_event_t;

#define DEVCTL_EVT_FIRST DEVCTL_EVT_SET_CHANNEL
#define DEVCTL_EVT_LAST DEVCTL_EVT_ESP_SET_POWER

// Both ends are little-endian: the records travel as these structs.
struct devctl_request_t {
    uint32_t magic;      // DEVCTL_MAGIC
    uint32_t event_type; // devctl_event_t
    int32_t param_int;   // the event's argument, 0 when it takes none
    uint8_t reserved[76];
};

struct devctl_response_t {
    int32_t result; // 0 success, -1 failure
    char msg[DEVCTL_MSG_SIZE]; // text, payload record, or one byte then text
};

static_assert(sizeof(devctl_request_t) == DEVCTL_REQUEST_SIZE, "devctl_request_t is 88 bytes");
static_assert(offsetof(devctl_request_t, event_type) == 4, "event_type at 4");
static_assert(offsetof(devctl_request_t, param_int) == 8, "param_int at 8");
static_assert(offsetof(devctl_request_t, reserved) == 12, "reserved at 12");
static_assert(sizeof(devctl_response_t) == DEVCTL_RESPONSE_SIZE, "devctl_response_t is 68 bytes");
static_assert(offsetof(devctl_response_t, msg) == 4, "msg at 4");

#pragma pack(push, 1)
// Event 16: link status and OSD data.
struct devctl_osd_info_t {
    uint32_t bitrate;   // kbit/s
    uint16_t distance;  // metres between air and ground unit
    uint8_t channel;    // 0..18
    uint8_t link;       // 1 up, 0 down
    int8_t signal_level; // 0..4
    int8_t air_temp;    // degrees Celsius
    int8_t ground_temp;
};
#pragma pack(pop)

// Event 11: firmware numbers and product strings (not NUL-terminated).
struct devctl_version_t {
    uint8_t air_fw;
    uint8_t ground_fw;
    char air_product[10];
    char ground_product[10];
};

// Event 12: NUL-padded ids, not necessarily terminated.
struct devctl_device_id_t {
    char air_device_id[16];
    char ground_device_id[16];
};

#define DEVCTL_CHANNEL_COUNT 19

// Event 13: one level byte per channel 0..18 for each unit.
struct devctl_signal_levels_t {
    uint8_t air[DEVCTL_CHANNEL_COUNT];
    uint8_t ground[DEVCTL_CHANNEL_COUNT];
};

static_assert(sizeof(devctl_osd_info_t) == 11, "devctl_osd_info_t is 11 bytes");
static_assert(offsetof(devctl_osd_info_t, distance) == 4, "distance at 4");
static_assert(offsetof(devctl_osd_info_t, channel) == 6, "channel at 6");
static_assert(offsetof(devctl_osd_info_t, link) == 7, "link at 7");
static_assert(offsetof(devctl_osd_info_t, signal_level) == 8, "signal_level at 8");
static_assert(offsetof(devctl_osd_info_t, air_temp) == 9, "air_temp at 9");
static_assert(offsetof(devctl_osd_info_t, ground_temp) == 10, "ground_temp at 10");
static_assert(sizeof(devctl_version_t) == 22, "devctl_version_t is 22 bytes");
static_assert(offsetof(devctl_version_t, air_product) == 2, "air_product at 2");
static_assert(offsetof(devctl_version_t, ground_product) == 12, "ground_product at 12");
static_assert(sizeof(devctl_device_id_t) == 32, "devctl_device_id_t is 32 bytes");
static_assert(offsetof(devctl_device_id_t, ground_device_id) == 16, "ground_device_id at 16");
static_assert(sizeof(devctl_signal_levels_t) == 38, "devctl_signal_levels_t is 38 bytes");
static_assert(offsetof(devctl_signal_levels_t, ground) == 19, "ground at 19");

// Fills a request: magic, event, argument, reserved bytes zero.
void devctl_request_fill(devctl_request_t *req, uint32_t event_type, int32_t param_int);

// One request on one fresh connection to DEVCTL_SOCK_PATH. Returns the reply's result,
// or -1 when the request was not completed. reply (may be null) gets the whole reply
// after a complete receive, whatever its result; it is untouched on a transport failure.
int devctl_cli(uint32_t event_type, int32_t param_int, devctl_response_t *reply);

// Wrappers: each returns what devctl_cli returns; every out-argument may be null and is
// written only when the call returned 0.
int devctl_set_channel(int channel);
int devctl_set_auto_channel(int value);
int devctl_set_power(int level);
int devctl_set_brightness(int percent);
int devctl_set_3d_mode(int mode);
int devctl_set_osd_latency(int enable);
int devctl_set_osd_distance(int enable);
int devctl_set_duration(int index);
int devctl_format_sdcard(devctl_response_t *reply);
int devctl_reset_settings(devctl_response_t *reply);
// Product strings are their 10 bytes followed by a NUL.
int devctl_get_version_full(uint8_t *air_fw, uint8_t *ground_fw, char air_product[11],
                            char ground_product[11]);
int devctl_get_version(uint8_t *air_fw, uint8_t *ground_fw);
// Each id is its 16 bytes followed by a NUL.
int devctl_get_device_id(char air_id[17], char ground_id[17]);
int devctl_get_signal_levels(uint8_t air[DEVCTL_CHANNEL_COUNT], uint8_t ground[DEVCTL_CHANNEL_COUNT]);
int devctl_get_channel_mode(uint8_t *mode);
int devctl_get_tx_power(uint8_t *power);
int devctl_query_osd(uint32_t *bitrate, uint16_t *distance, uint8_t *channel, uint8_t *link,
                     int8_t *signal_level, int8_t *air_temp, int8_t *ground_temp);
// index 1..3 (events 17..19 and 20..22); another index: -1 at once, nothing sent.
int devctl_set_out_enable(int index, int enable);
int devctl_set_osd_out_enable(int index, int enable);
int devctl_set_video_input(int input);
int devctl_esp_bind();
int devctl_esp_get_status(uint8_t *led_mode);
int devctl_esp_set_power(int on);

// The menu's LED functions (target vq_devctl_client_led): they turn the settings'
// led_color and led_effect indexes into LED-daemon requests on /tmp/vq_rgbled.sock.
#define DEVCTL_LED_COLOR_COUNT 6
#define DEVCTL_LED_EFFECT_COUNT 4

// led_color 0..5: red, green, blue (5 is silver).
extern const uint8_t led_color_table[DEVCTL_LED_COLOR_COUNT][3];
// led_effect 0..3 -> rgbled_effect_t: comet, breathing, wave, static.
extern const uint8_t led_effect_map[DEVCTL_LED_EFFECT_COUNT];

// Index above 5 (or negative) falls back to silver, with a warning.
int devctl_led_set_color_index(int index);
// Index above 3 (or negative) falls back to static, with a warning; speed and brightness 0.
int devctl_led_set_effect_index(int index);
// Colour, then effect, both always sent: the colour's result when non-zero, else the effect's.
int devctl_led_apply(int color_index, int effect_index);
// Static effect, then colour 0,0,0, both always sent: the effect's result when non-zero, else the colour's.
int devctl_led_off();
