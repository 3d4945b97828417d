// Head-tracker frame codec: CRC-16/XMODEM, command frames, and the decoding of
// status frames (i16 angles) and GBC frames (packed 12-bit angles).
#include "htk_frame.h"

#include <cstring>

static const uint16_t htk_crc_nibble[16] = {
    0x0000, 0x1021, 0x2042, 0x3063, 0x4084, 0x50A5, 0x60C6, 0x70E7,
    0x8108, 0x9129, 0xA14A, 0xB16B, 0xC18C, 0xD1AD, 0xE1CE, 0xF1EF,
};

uint16_t htk_crc16(const uint8_t *data, size_t len)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < len; i++) {
        crc = (uint16_t)((crc << 4) ^ htk_crc_nibble[(crc >> 12) ^ (data[i] >> 4)]);
        crc = (uint16_t)((crc << 4) ^ htk_crc_nibble[(crc >> 12) ^ (data[i] & 0x0F)]);
    }
    return crc;
}

void htk_seal_packet(uint8_t packet[16])
{
    packet[0] = HTK_CMD_SYNC0;
    packet[1] = HTK_CMD_SYNC1;
    uint16_t crc = htk_crc16(packet, 14);
    packet[14] = (uint8_t)(crc >> 8);
    packet[15] = (uint8_t)crc;
}

void htk_build_command(uint8_t cmd, uint8_t out[16])
{
    memset(out, 0, 16);
    out[2] = cmd;
    htk_seal_packet(out);
}

static float htk_status_angle(const uint8_t b[2])
{
    int16_t v = (int16_t)(uint16_t)(b[0] | (b[1] << 8));
    return (float)v * 180.0f / 32768.0f;
}

void htk_decode_status(const uint8_t frame[16], htk_status_t *out)
{
    const htk_status_frame *f = (const htk_status_frame *)frame;
    out->status[0] = f->echo;
    out->status[1] = f->calib_type;
    out->status[2] = f->progress;
    out->status[3] = f->error;
    out->roll = htk_status_angle(f->roll);
    out->pitch = htk_status_angle(f->pitch);
    out->yaw = htk_status_angle(f->yaw);
}

static float htk_gbc_angle(unsigned v12)
{
    int v = (int)(v12 & 0xFFF);
    if (v & 0x800)
        v -= 0x1000;
    return (float)v * 180.0f / 2048.0f;
}

void htk_decode_gbc(const uint8_t frame[10], htk_gbc_t *out)
{
    const uint8_t *b = frame;
    out->mode = b[2] & 0x07;
    out->sensor = (int8_t)((int8_t)b[2] >> 3);
    out->roll = htk_gbc_angle((unsigned)(b[4] << 4) | (b[3] >> 4));
    out->pitch = htk_gbc_angle((unsigned)((b[6] & 0x0F) << 8) | b[5]);
    out->yaw = htk_gbc_angle((unsigned)(b[7] << 4) | (b[6] >> 4));
    memcpy(out->raw, frame, sizeof out->raw);
}
