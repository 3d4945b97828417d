// Head-tracker serial frames: the 16-byte command frame (goggles to module), the
// 16-byte status frame and the 10-byte GBC frame (module to goggles), all closed
// by a CRC-16/XMODEM stored high byte first.
#pragma once
#include <cstddef>
#include <cstdint>

typedef enum {
    HTK_CMD_POLL = 0,
    HTK_CMD_ACCE = 1,
    HTK_CMD_GYRO = 2,
    HTK_CMD_MAGN = 3,
    HTK_CMD_ZERO = 4,
    HTK_CMD_QUIT = 5,
} htk_cmd_t;

#define HTK_CMD_ERROR 0x80 // OR-ed into the command echo when the command failed

#define HTK_CMD_SYNC0 0xC5
#define HTK_CMD_SYNC1 0x6E
#define HTK_STATUS_SYNC0 0x3A
#define HTK_STATUS_SYNC1 0x91
#define HTK_GBC_SYNC0 0xA5
#define HTK_GBC_SYNC1 0x5A

typedef struct {
    uint8_t sync[2]; // C5 6E
    uint8_t cmd;     // htk_cmd_t
    uint8_t zero[11];
    uint8_t crc[2]; // CRC of bytes 0..13, high byte first
} htk_cmd_frame;
static_assert(sizeof(htk_cmd_frame) == 16, "command frame is 16 bytes");

typedef struct {
    uint8_t sync[2];   // 3A 91
    uint8_t echo;      // last command, OR 0x80 when it failed
    uint8_t calib_type; // 0 none, 1 accelerometer, 2 gyroscope, 3 magnetometer
    uint8_t progress;  // percent
    uint8_t error;     // percent
    uint8_t roll[2];   // i16 little-endian, x 180 / 32768 degrees
    uint8_t pitch[2];
    uint8_t yaw[2];
    uint8_t unused[2];
    uint8_t crc[2];
} htk_status_frame;
static_assert(sizeof(htk_status_frame) == 16, "status frame is 16 bytes");
static_assert(offsetof(htk_status_frame, roll) == 6, "status roll at 6");

typedef struct {
    uint8_t sync[2];     // A5 5A
    uint8_t mode_sensor; // mode in bits 2-0, sensor = (int8_t)byte >> 3
    uint8_t angles[5];   // three 12-bit two's-complement angles, x 180 / 2048 degrees
    uint8_t crc[2];
} htk_gbc_frame;
static_assert(sizeof(htk_gbc_frame) == 10, "GBC frame is 10 bytes");

// The last status frame: its bytes 2..5 (echo, type, progress, error) and the angles.
typedef struct {
    uint8_t status[4];
    float roll, pitch, yaw;
    uint32_t seq; // counts the good status frames taken, so a reader tells a new one from the last
} htk_status_t;

// The last GBC frame, decoded and as received.
typedef struct {
    uint8_t mode;
    int8_t sensor;
    float roll, pitch, yaw;
    uint8_t raw[sizeof(htk_gbc_frame)];
} htk_gbc_t;

// CRC-16/XMODEM (0x1021, initial 0, no reflection, no final XOR), nibble table.
uint16_t htk_crc16(const uint8_t *data, size_t len);
// Command frame for cmd into out[16].
void htk_build_command(uint8_t cmd, uint8_t out[16]);
// Overwrites a packet's sync bytes and CRC as a command frame.
void htk_seal_packet(uint8_t packet[16]);
// Decoders of frames whose CRC was checked.
void htk_decode_status(const uint8_t frame[16], htk_status_t *out);
void htk_decode_gbc(const uint8_t frame[10], htk_gbc_t *out);
