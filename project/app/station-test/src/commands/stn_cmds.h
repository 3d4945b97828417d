// The station link's command handlers beyond their entry points (stn_parts.h): reply
// senders, the local records and station flags, the optics helpers, the flags the
// commands share with the items and screens, and what the commands call in the items.
#pragma once
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include "stn_link.h"

// Info replies (CMD 0x20, the request's SUBCMD). Text without its NUL, length capped at
// 255; a text or data longer than 128 bytes cannot be framed and is not sent.
void send_str(int fd, uint8_t subcmd, const char *text);
void send_bytes(int fd, uint8_t subcmd, const void *data, size_t n);
// First line of a file (at most size - 1 characters), trailing CR and LF stripped; 0 when a
// non-empty line remains, -1 otherwise (buf keeps what was read).
int read_first_line(const char *path, char *buf, size_t size);
// Board-check readers: each sends its own info reply on fd.
void ddr_smt_read(int fd);
void esp82_smt_read(int fd);
void lt9711_smt_read(int fd);
void bomid(int fd);
void flash_info_read(int fd);

// Test commands (CMD 0x24). run_ft: 1 when the item's result is PASS, else 0; with output
// buffers the item's reply bytes (1..256 of them) are copied and their count stored.
int run_ft(uint8_t ft, const uint8_t *payload, uint32_t payload_len, uint8_t *resp_out,
           uint8_t *resp_len_out);
// FF AA 03 24 SUBCMD LEN RESFLAG DATA AA FF with LEN = n + 1 (data above 127 bytes dropped);
// fd -1 (TYPE 0x02) sends and logs nothing.
void test_reply(int fd, uint8_t subcmd, uint8_t resflag, const uint8_t *data, size_t n);

// Control commands (CMD 0x21, 0x22, 0x26): FF AA 03 CMD SUBCMD 01 RESFLAG AA FF.
void ctrl_reply(int fd, uint8_t cmd, uint8_t subcmd, uint8_t resflag);
// Writes at most max - 1 bytes of data and a NUL into a vendor item; 1 written, 0 not.
int ctrl_vendor_write(int item, const uint8_t *data, size_t n, size_t max);

// Local records: /userdata/station_test/storage/id_<record>.bin.
#define STORAGE_DIR "/userdata/station_test/storage"
#define STORAGE_REC_STATION_BITS 19 // u32 LE: bit n set when station n passed
#define STORAGE_REC_STATION_LAST 20 // u8: the station written last
#define STORAGE_REC_HDMI_STATUS 26  // text: HDMI status override
// storage_read_id: 0 with *n bytes read, -2 when the record does not exist, -1 on errors.
int storage_read_id(int record, void *buf, size_t size, size_t *n);
int storage_write_id(int record, const void *data, size_t n);
int station_bit_get(int station, int *bit);
int station_bit_set(int station, int on);
// Station flags 0x30..0x3F in vendor storage; 0 on success.
int storage_read_flag(int station, uint8_t *value);
int storage_write_flag(int station, int value);
int storage_clear_flag(int station);

// Optics: the optical-test marker the panel-shift guard watches.
#define OPTICAL_MARKER "/tmp/optical_test_active"
// Creates the marker when missing and sets its times to now; the log lines start with
// prefix ("[optical] " or "").
void optical_marker_touch(const char *prefix);
void optical_marker_remove();
void optical_reply(int fd, uint8_t cmd, uint8_t module, uint8_t b0, uint8_t b1, uint8_t flag);
// Calibrated steps of side 0 (left) or 1 (right) for a dioptre in tenths, or -1.
int diopter_steps_lookup(int diopter, int side);
void calib_ensure_loaded();
int motor_reset(const char *position_path);
void step_n(const char *actions_path, int dir, int n);
void motor_move_to(const char *position_path, const char *actions_path, int n);
void shift_read(const char *path, int *value);
void shift_write(const char *path, int value);

// Flags shared with the items and screens (defined here: g_power_img_req, g_3d_active in
// the test commands, g_optics_img_idx in the control commands), and what the commands
// call in the items: the background stops, the video player and the display hand-back.
#include "stn_items.h"
