// linkhost, the K4X7 bench host: its older form of the module protocol (one read per
// exchange, no frame scan, no checksum exception), the polling thread and value
// cache, and its older builds of the CRSF forwarder and the ESP8285 updater.
#pragma once
#include "crsf_bridge.h"
#include "esp_ota.h"
#include "k4x7.h"
#include "link_shm.h"

#include <cstddef>
#include <cstdint>

#define LINKHOST_DEFAULT_DEVICE "/dev/ttv51"
#define LINKHOST_DEFAULT_BAUD 115200
#define LINKHOST_DEFAULT_CRSF "/dev/ttyS2"
#define LINKHOST_POLL_GAP_S 3
#define LINKHOST_REPLY_WAIT_MS 1000
#define LINKHOST_RX_MAX 256

// Reply lengths (length field) the older decoding needs.
#define LINKHOST_OSD_MIN_LEN 10
#define LINKHOST_VERSION_MIN_LEN 3
#define LINKHOST_DEVID_MIN_LEN 35
#define LINKHOST_GROUND_ID_AT 17

// The last decoded values of each kind.
struct linkhost_values_t {
    vq_uart_osd_t osd;
    uint16_t fw_versions; // low byte air, high byte ground firmware
    char air_id[17];
    char ground_id[17];
    bool osd_valid;
    bool version_valid;
    bool devid_valid;
};

// Whether baud is one of the standard terminal speeds this host accepts.
bool linkhost_baud_supported(int baud);
// Checks one whole reply as read: at least 4 bytes, head 0xAB, XOR checksum with no
// exception, total = length + 3. Prints the reason on failure; 0 or -1.
int linkhost_parse_frame(const uint8_t *bytes, size_t len, k4x7_frame_t *out);
// Decodes a checked reply (0x61, 0x63, 0x65) into values, printing its contents; the
// kind's group (VQ_UART_GROUP_*), or -1 when it is ignored.
int linkhost_decode(const k4x7_frame_t *frame, linkhost_values_t *values);

// Opens the module's line raw at baud, non-blocking; fd or -1 (perror lines).
int linkhost_line_open(const char *device, int baud);
// Starts the polling thread on an open line; 0 or -1.
int linkhost_poll_start(int fd);
// Stops and joins it, closes the line.
void linkhost_poll_stop();
// Writes bytes into the module's line under the mutex the polling thread writes under;
// the count written, or -1.
ssize_t linkhost_line_write(const uint8_t *bytes, size_t n);
// A copy of the cached values.
void linkhost_values_get(linkhost_values_t *out);

// The CRSF forwarder: ctx->device read at 420000 baud, every RC frame written into the
// module's line through linkhost_line_write, one status line per RC frame.
int linkhost_crsf_start(crsf_ctx_t *ctx);
void linkhost_crsf_stop(crsf_ctx_t *ctx);

// The ESP8285 updater: watches the SD card's trigger, updates on ctx->device with the
// chip put into its bootloader by hand; the forwarder restarts only after a success.
int linkhost_ota_start(esp_ota_ctx_t *ctx);
void linkhost_ota_stop(esp_ota_ctx_t *ctx);
int linkhost_ota_run(esp_ota_ctx_t *ctx);
