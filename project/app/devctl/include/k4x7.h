// K4X7 video-link module on its serial line: the frame codec (0xAB, command,
// length, data, XOR check), the raw line set-up every writer of the line shares,
// one locked request-and-reply exchange and one function per module command.
#pragma once
#include <cstddef>
#include <cstdint>
#include <pthread.h>

#define K4X7_DEVICE "/dev/ttyS5"
// The one speed of the line; every program that configures it uses this.
#define K4X7_LINE_BAUD 1152000

#define K4X7_HEAD 0xAB
// Head, command, length and checksum: the frame without data.
#define K4X7_FRAME_OVERHEAD 4
// The firmware's OSD-info reply may carry a checksum off by exactly this.
#define K4X7_OSD_CHECKSUM_QUIRK 0x07
// Reply collection window after the request is on the line.
#define K4X7_REPLY_WINDOW_MS 100

#define K4X7_OPEN_ATTEMPTS 5
#define K4X7_OPEN_RETRY_MS 500

enum {
    K4X7_CMD_OSD_INFO = 0x60,
    K4X7_CMD_VERSION = 0x62,
    K4X7_CMD_DEVICE_ID = 0x64,
    K4X7_CMD_SIGNAL_LEVELS = 0x66,
    K4X7_CMD_SET_CHANNEL = 0x68,
    K4X7_CMD_AUTO_CHANNEL = 0x6A,
    K4X7_CMD_CHANNEL_MODE = 0x6C,
    K4X7_CMD_TX_POWER = 0x6E,
    K4X7_CMD_SET_POWER = 0x70,
    K4X7_CMD_RC_CHANNELS = 0x80,
};

// Data lengths of the query replies the caller receives.
#define K4X7_OSD_INFO_LEN 11      // devctl_osd_info_t layout
#define K4X7_SIGNAL_LEVELS_LEN 38 // 19 air levels, then 19 ground levels
#define K4X7_CHANNELS 19

// One serial line to the module; owned by the caller, one mutex per line.
struct k4x7_port_t {
    char path[64];
    int32_t baud;
    int32_t fd; // -1 when closed
    pthread_mutex_t lock;
};

struct k4x7_version_t {
    char air_product[11];
    char ground_product[11];
    uint8_t air_fw;
    uint8_t ground_fw;
};
static_assert(sizeof(k4x7_version_t) == 24, "k4x7_version_t layout");

struct k4x7_device_id_t {
    char air_id[17];
    char ground_id[17];
};
static_assert(sizeof(k4x7_device_id_t) == 34, "k4x7_device_id_t layout");

// A checked frame; data points into the bytes it was parsed from (null when length is 1).
struct k4x7_frame_t {
    uint8_t head;
    uint8_t cmd;
    uint8_t length;
    const uint8_t *data;
    uint8_t checksum;
};

// XOR of n bytes (a frame's command, length and data).
uint8_t k4x7_checksum(const uint8_t *bytes, size_t n);
// Writes the frame for cmd and n data bytes into out; its length, or 0 when out is too small
// or n above 254.
size_t k4x7_frame_build(uint8_t cmd, const uint8_t *data, size_t n, uint8_t *out, size_t out_size);
// Checks one candidate frame of total length len; 0 and *out filled, or -1.
int k4x7_parse_frame(const uint8_t *bytes, size_t len, k4x7_frame_t *out);
// Looks for the first valid frame among the held bytes of one exchange (at most 256);
// each start position whose whole frame is held is checked once (checked[] marks them).
// 0 and *out filled, or -1.
int k4x7_scan(const uint8_t *buf, size_t held, bool *checked, k4x7_frame_t *out);

// Puts an open line in full raw mode (8N1, no CR/LF translation, no flow control, no
// signals, no echo, no stripping; CREAD, CLOCAL, VMIN 0, VTIME 10) at baud through
// termios2 BOTHER, then discards pending input and output. path is for the log lines.
int k4x7_line_setup(int fd, const char *path, int baud);
// Output speed the line is set to (termios2), or -1.
int k4x7_line_speed(int fd);

int k4x7_open(k4x7_port_t *port, const char *path, int baud);
void k4x7_close(k4x7_port_t *port);
// One exchange: lock the line, drain, 5 ms, discard input, write, drain, unlock, then
// collect for 100 ms until buf holds a valid frame. Call with port->lock held.
int k4x7_transact(k4x7_port_t *port, const uint8_t *req, size_t req_len, uint8_t *buf, size_t buf_size,
                  k4x7_frame_t *out);

int k4x7_get_osd_info(k4x7_port_t *port, uint8_t osd[K4X7_OSD_INFO_LEN]);
int k4x7_get_version(k4x7_port_t *port, k4x7_version_t *version);
int k4x7_get_device_id(k4x7_port_t *port, k4x7_device_id_t *ids);
int k4x7_get_signal_levels(k4x7_port_t *port, uint8_t levels[K4X7_SIGNAL_LEVELS_LEN]);
int k4x7_set_channel(k4x7_port_t *port, int channel, uint8_t *status);
int k4x7_set_auto_channel(k4x7_port_t *port, uint8_t *status);
int k4x7_get_channel_mode(k4x7_port_t *port, uint8_t *mode);
int k4x7_get_tx_power(k4x7_port_t *port, uint8_t *power);
int k4x7_set_power(k4x7_port_t *port, int level, uint8_t *status);
