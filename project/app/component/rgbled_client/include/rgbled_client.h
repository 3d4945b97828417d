// LED-daemon client: the records of /tmp/vq_rgbled.sock (one 32-byte request and one
// 36-byte reply per connection), the operations and effects, the core call rgbled_cli
// with its short connect retry, and one function per operation.
#pragma once
#include <cstddef>
#include <cstdint>

#define RGBLED_SOCK_PATH "/tmp/vq_rgbled.sock"
#define RGBLED_MAGIC 0x5651524Cu // "VQRL"; bytes 4C 52 51 56 on the socket
#define RGBLED_REQUEST_SIZE 32
#define RGBLED_RESPONSE_SIZE 36
#define RGBLED_DATA_SIZE 32
#define RGBLED_SEND_TIMEOUT_S 1
#define RGBLED_RECV_TIMEOUT_S 2
#define RGBLED_CONNECT_ATTEMPTS 4
#define RGBLED_RETRY_PAUSE_MS 80

// Result codes of the daemon and of the range checks.
#define RGBLED_EINVAL (-22)
#define RGBLED_ENOTSUP (-95)

typedef enum {
    RGBLED_OP_SET_FILL_PRESET = 1,
    RGBLED_OP_SET_FILL_RGB = 2,
    RGBLED_OP_GET_FILL = 3,
    RGBLED_OP_RESET_FILL = 4,
    RGBLED_OP_PING_DAEMON = 5,
    RGBLED_OP_SET_FILL_EFFECT = 6,
    RGBLED_OP_GET_FILL_EFFECT = 7,
} rgbled_op_t;

typedef enum {
    RGBLED_EFFECT_STATIC = 0,
    RGBLED_EFFECT_BREATHING = 1,
    RGBLED_EFFECT_RAINBOW = 2,
    RGBLED_EFFECT_WAVE = 3,
    RGBLED_EFFECT_CHASE = 4,
    RGBLED_EFFECT_COMET = 5,
    RGBLED_EFFECT_TWINKLE = 6,
} rgbled_effect_t;

#define RGBLED_PRESET_MAX 5
#define RGBLED_EFFECT_MAX RGBLED_EFFECT_TWINKLE

// Both ends are little-endian: the records travel as these structs.
struct rgbled_request_t {
    uint32_t magic;      // RGBLED_MAGIC
    uint32_t event_type; // rgbled_op_t
    int32_t param;       // the operation's argument, 0 when it takes none
    uint8_t speed;       // SET_FILL_EFFECT only, 0 = the daemon's default
    uint8_t brightness;  // SET_FILL_EFFECT only, 0 = the daemon's default
    uint8_t reserved[18];
};

struct rgbled_response_t {
    int32_t result; // 0, or -22 invalid argument, -95 not supported
    char data[RGBLED_DATA_SIZE]; // text, or the payload of GET_FILL and GET_FILL_EFFECT
};

static_assert(sizeof(rgbled_request_t) == RGBLED_REQUEST_SIZE, "rgbled_request_t is 32 bytes");
static_assert(offsetof(rgbled_request_t, event_type) == 4, "event_type at 4");
static_assert(offsetof(rgbled_request_t, param) == 8, "param at 8");
static_assert(offsetof(rgbled_request_t, speed) == 12, "speed at 12");
static_assert(offsetof(rgbled_request_t, brightness) == 13, "brightness at 13");
static_assert(offsetof(rgbled_request_t, reserved) == 14, "reserved at 14");
static_assert(sizeof(rgbled_response_t) == RGBLED_RESPONSE_SIZE, "rgbled_response_t is 36 bytes");
static_assert(offsetof(rgbled_response_t, data) == 4, "data at 4");

// Fills a request: magic, operation, argument, everything else zero.
void rgbled_request_fill(rgbled_request_t *req, uint32_t event_type, int32_t param);

// One request on a fresh connection (at most four connect attempts). Returns the reply's
// result, or -1 when the request was not completed; reply (may be null) gets the whole
// reply after a complete receive.
int rgbled_cli(const rgbled_request_t *req, rgbled_response_t *reply);
// A zeroed request with magic, event_type and param, sent with rgbled_cli.
int rgbled_cli_request(uint32_t event_type, int32_t param, rgbled_response_t *reply);

// Operations; out-arguments may be null and are written only when the result is 0.
int rgbled_set_fill_preset(unsigned preset); // above 5: -22, nothing sent
int rgbled_set_fill_rgb(uint8_t red, uint8_t green, uint8_t blue);
int rgbled_get_fill(uint8_t *red, uint8_t *green, uint8_t *blue, uint8_t *is_default);
int rgbled_reset();
int rgbled_ping();
int rgbled_set_fill_effect(unsigned effect, uint8_t speed, uint8_t brightness); // above 6: -22
int rgbled_get_fill_effect(int32_t *effect, uint8_t *speed, uint8_t *brightness);
