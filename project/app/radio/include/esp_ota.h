// ESP8285 firmware update of the radio-bridge daemon: the ROM loader's SLIP-framed
// packets (SYNC, FLASH_BEGIN, FLASH_DATA, FLASH_END), the bootloader entry through the
// control driver, the start-up check against the installed images and vendor item 29,
// the SD-card trigger monitor and the loader test.
#pragma once
#include "crsf_bridge.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#define ESP_FW_DIR "/oem/usr/share/esp8285"
#define ESP_OTA_DIR "/mnt/sdcard/esp_ota"
#define ESP_OTA_TRIGGER ESP_OTA_DIR "/esp_ota_trigger"
#define ESP_OTA_FIRMWARE ESP_OTA_DIR "/esp_firmware.bin"
#define ESP_OTA_LOG ESP_OTA_DIR "/esp_ota_log.txt"
#define ESP_OTA_DONE ESP_OTA_DIR "/esp_ota_done"
#define ESP_OTA_FAIL ESP_OTA_DIR "/esp_ota_fail"
#define ESP_CTRL_CHIP_EN "/sys/class/misc/esp8285_ctrl/chip_en"
#define ESP_CTRL_BOOT "/sys/class/misc/esp8285_ctrl/boot"

#define ESP_ROM_BAUD 115200
#define ESP_IMAGE_MAGIC 0xE9
#define ESP_FLASH_BLOCK 1024
#define ESP_FLASH_MAX 1048576
#define ESP_CHECKSUM_SEED 0xEF
#define ESP_VERSION_MAX 15 // characters of item 29, which holds 16 bytes with the NUL
#define ESP_VERSION_READ_LEN 31
#define ESP_VERSION_BLANK "0.0"

#define ESP_SLIP_END 0xC0
#define ESP_SLIP_ESC 0xDB
#define ESP_SLIP_ESC_END 0xDC
#define ESP_SLIP_ESC_ESC 0xDD
#define ESP_SLIP_KEEP_MAX 512 // reply bytes kept by the updater
#define ESP_ROM_HEADER_LEN 8  // direction, command, u16 length, u32 checksum or value

#define ESP_DIR_REQUEST 0x00
#define ESP_DIR_RESPONSE 0x01

enum {
    ESP_CMD_FLASH_BEGIN = 0x02,
    ESP_CMD_FLASH_DATA = 0x03,
    ESP_CMD_FLASH_END = 0x04,
    ESP_CMD_SYNC = 0x08,
};

#define ESP_SYNC_ATTEMPTS 20
#define ESP_SYNC_GAP_MS 50
#define ESP_SYNC_WAIT_MS 1000
#define ESP_BEGIN_WAIT_MS 20000
#define ESP_DATA_WAIT_MS 5000
#define ESP_END_WAIT_MS 5000
#define ESP_MONITOR_PERIOD_MS 200

struct esp_ota_ctx_t {
    char device[64];    // the ESP8285's serial line (the CRSF input)
    char firmware[320]; // image to flash: the card's, or an installed one
    uint32_t offset;    // flash offset
    crsf_ctx_t *crsf;   // forwarding, stopped during an update from the card
    std::atomic<bool> running; // the run flag: an update in progress ends failed when it clears
    std::thread thread;
    std::atomic<bool> busy;
    int last_result;
    // A trigger that could not be deleted is not acted on again until it changes.
    bool trigger_stuck;
    dev_t stuck_dev;
    ino_t stuck_ino;
    long long stuck_mtime_ns;
    off_t stuck_size;
};

// SLIP: 0xC0, the packet with 0xC0 as DB DC and 0xDB as DB DD, 0xC0.
std::vector<uint8_t> slip_encode(const uint8_t *packet, size_t n);

struct slip_decoder_t {
    uint8_t buf[2048];
    size_t len;
    size_t keep; // at most this many bytes are kept (the rest of a frame is dropped)
    bool in_frame;
    bool escape;
};
void slip_decoder_reset(slip_decoder_t *d, size_t keep);
// Feeds one byte; 1 when it ended a frame of at least one byte (d->buf, d->len), else 0.
int slip_decoder_feed(slip_decoder_t *d, uint8_t byte);

// A loader command: direction 0, command, u16 data length, u32 checksum, data.
std::vector<uint8_t> esp_rom_command(uint8_t cmd, const uint8_t *data, size_t n, uint32_t checksum);
// XOR of the bytes, seeded with 0xEF.
uint32_t esp_rom_checksum(const uint8_t *bytes, size_t n);
// The FLASH_DATA packet of one block: the image bytes padded with 0xFF to 1024, the
// checksum over all 1024 bytes sent.
std::vector<uint8_t> esp_rom_flash_data(uint32_t seq, const uint8_t *image, size_t n);
// 0 when reply answers cmd (at least 8 bytes, direction 1, same command) and its status
// byte, when it has one (10 bytes or more), is 0; -1 otherwise. status and err get the
// last two bytes (0 when the reply is shorter).
int esp_rom_reply_check(const uint8_t *reply, size_t n, uint8_t cmd, uint8_t *status, uint8_t *err);
// Progress step in blocks: every k-th block is reported (about every 5 %).
int esp_rom_progress_step(long size);

// Version in an image's name: ".bin" and "_v" or "-v" with major.minor; 0 or -1.
int esp_image_version(const char *name, int *major, int *minor);
// Index of the image with the highest version among names (the first name in sorted
// order on a tie), or -1 when none carries one.
int esp_pick_image(const std::vector<std::string> &names);
// Whether the stored version text asks for an update to major.minor: "0.0" always, a
// text of two numbers when the image is higher, any other text always.
bool esp_version_wants_update(const char *stored, int major, int minor);

// Start-up check: flashes the highest installed image when it is newer than item 29.
// 0 (nothing to do, or done), -1 (no folder or no versioned image) or the update's failure.
int esp_auto_ota(esp_ota_ctx_t *ctx);
// One update of ctx->firmware on ctx->device; 0 or -1. A loader that does not answer is
// entered once more when chip_en then reads "0" (another program switched the chip off),
// else the update fails; a cleared ctx->running ends it failed.
int esp_ota_run(esp_ota_ctx_t *ctx);
int esp_ota_monitor_start(esp_ota_ctx_t *ctx);
void esp_ota_monitor_stop(esp_ota_ctx_t *ctx);
// Test mode: sync with the loader, listen 5 s; 0 or -1.
int esp_ota_sync_test(const char *device);

// Internal steps, shared by the parts of the updater.
void esp_enter_bootloader();
void esp_leave_bootloader();
// Whether chip_en reads "0" (the chip is held off).
bool esp_chip_switched_off();
int esp_ota_uart_open(const char *device);
int slip_read_frame(int fd, uint8_t *buf, int limit_ms);
// Both give up with -1 once run (when given) reads false: sync between its attempts, the
// flashing between blocks.
int esp_rom_sync(int fd, const std::atomic<bool> *run = nullptr);
int esp_rom_flash(int fd, const char *path, uint32_t offset, const std::atomic<bool> *run = nullptr);

// Update messages: syslog, and the update log file while one is open (errors with "ERR: ").
void esp_ota_log(int priority, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void esp_ota_log_open();
void esp_ota_log_close();
// Bench form (linkhost): info to standard output, warnings and errors to standard error
// instead of syslog, and file lines without the "ERR: " prefix.
void esp_ota_log_use_console();
void esp_ota_sleep_ms(int ms);
