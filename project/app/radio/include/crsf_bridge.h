// CRSF bridge of the radio-bridge daemon: the CRSF frames the ESP8285 sends (sync,
// length, type, payload, CRC-8/DVB-S2), the RC channels frame, the 10-byte K4X7
// control frame 0x80 it becomes, and the forwarding thread that writes it under flock.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

#define CRSF_DEFAULT_DEVICE "/dev/ttyS6"
#define CRSF_BAUD 420000
#define CRSF_SYNC 0xC8
#define CRSF_TYPE_RC_CHANNELS 0x16
#define CRSF_RC_PAYLOAD_LEN 22
#define CRSF_RC_FRAME_LEN 26 // sync, length 24, type, 22 payload bytes, CRC
#define CRSF_LEN_MIN 2
#define CRSF_LEN_MAX 62
#define CRSF_FRAME_MAX (CRSF_LEN_MAX + 2)
#define CRSF_CHANNELS 16
#define CRSF_CRC_POLY 0xD5

#define CRSF_CH_MIN 172
#define CRSF_CH_MAX 1811
#define CRSF_CH_MID 992
#define CRSF_SWITCH_HIGH_ABOVE 1394 // three-position: above is high
#define CRSF_SWITCH_MID_FROM 594    // from here to 1394 is middle, below is low

#define CRSF_SELECT_MS 10
#define CRSF_READ_MAX 128

#define K4X7_RC_FRAME_LEN 10
#define K4X7_RC_DATA_LEN 6

enum { SWITCH3_LOW = 0, SWITCH3_HIGH = 1, SWITCH3_MIDDLE = 2 };

enum { CRSF_WAIT_SYNC = 0, CRSF_WAIT_LENGTH, CRSF_COLLECT };

// What one byte fed to the parser completed.
enum { CRSF_FEED_NONE = 0, CRSF_FEED_FRAME, CRSF_FEED_BAD_CRC };

struct crsf_parser_t {
    int state;
    uint8_t buf[CRSF_FRAME_MAX];
    size_t len;      // bytes collected, sync included
    size_t expected; // whole frame length: length byte + 2
};

struct crsf_ctx_t {
    char device[64]; // CRSF input from the ESP8285
    int in_fd;       // -1 when closed
    int out_fd;      // the K4X7 line, opened by the program
    std::atomic<bool> running;
    std::thread thread;
    crsf_parser_t parser;
    uint16_t channels[CRSF_CHANNELS];
    uint32_t rx;      // valid RC channels frames
    uint32_t fwd;     // control frames written whole
    uint32_t crc_err; // frames with a wrong check value
};

// CRC-8, polynomial 0xD5, initial 0, no reflection, no final XOR.
uint8_t crsf_crc8(const uint8_t *bytes, size_t n);
// A whole frame: sync, length byte equal to len - 2, CRC over type and payload; 0 or -1.
int crsf_frame_check(const uint8_t *frame, size_t len);
// 16 channels of 11 bits, little-endian, from the 22 payload bytes.
void crsf_unpack_channels(const uint8_t payload[CRSF_RC_PAYLOAD_LEN], uint16_t ch[CRSF_CHANNELS]);
// Clamped to 172..1811 and scaled to 0..1023, rounded to the nearest step.
uint16_t crsf_to_10bit(uint16_t v);
int switch3_state(uint16_t v); // SWITCH3_LOW, SWITCH3_HIGH or SWITCH3_MIDDLE
int switch2_state(uint16_t v); // 1 above the centre
// The control frame for 16 channel values; its length, 10.
size_t k4x7_rc_frame_build(const uint16_t ch[CRSF_CHANNELS], uint8_t out[K4X7_RC_FRAME_LEN]);

void crsf_parser_reset(crsf_parser_t *p);
// Feeds one byte; on CRSF_FEED_FRAME the checked frame is p->buf, p->len bytes, until the next feed.
int crsf_parser_feed(crsf_parser_t *p, uint8_t byte);

// Opens the CRSF input non-blocking and raw at baud (exact rate through termios2); fd or -1.
int crsf_uart_init(const char *device, int baud);
// Opens the input and starts the forwarding thread; 0 or -1.
int crsf_thread_start(crsf_ctx_t *ctx);
// Stops and joins the thread and closes the input; nothing when not running.
void crsf_thread_stop(crsf_ctx_t *ctx);
// Handles one checked frame: an RC channels frame becomes a control frame written to
// ctx->out_fd in one write under an exclusive flock. Counters are updated.
void crsf_forward_frame(crsf_ctx_t *ctx, const uint8_t *frame, size_t len);
