// CRSF frame codec and the K4X7 control frame: CRC-8/DVB-S2, the byte parser with its
// resynchronisation, channel unpacking, the 10-bit scaling and the switch byte.
#include "crsf_bridge.h"
#include "k4x7.h"

#include <cstring>

uint8_t crsf_crc8(const uint8_t *bytes, size_t n)
{
    uint8_t crc = 0;
    for (size_t i = 0; i < n; i++) {
        crc ^= bytes[i];
        for (int b = 0; b < 8; b++)
            crc = (uint8_t)(crc & 0x80 ? (crc << 1) ^ CRSF_CRC_POLY : crc << 1);
    }
    return crc;
}

int crsf_frame_check(const uint8_t *frame, size_t len)
{
    if (len < CRSF_LEN_MIN + 2 || frame[0] != CRSF_SYNC || frame[1] != len - 2)
        return -1;
    return crsf_crc8(frame + 2, len - 3) == frame[len - 1] ? 0 : -1;
}

void crsf_unpack_channels(const uint8_t payload[CRSF_RC_PAYLOAD_LEN], uint16_t ch[CRSF_CHANNELS])
{
    uint32_t bits = 0;
    int have = 0;
    size_t in = 0;
    for (int i = 0; i < CRSF_CHANNELS; i++) {
        while (have < 11) {
            bits |= (uint32_t)payload[in++] << have;
            have += 8;
        }
        ch[i] = (uint16_t)(bits & 0x7FF);
        bits >>= 11;
        have -= 11;
    }
}

uint16_t crsf_to_10bit(uint16_t v)
{
    if (v < CRSF_CH_MIN)
        v = CRSF_CH_MIN;
    if (v > CRSF_CH_MAX)
        v = CRSF_CH_MAX;
    const uint32_t span = CRSF_CH_MAX - CRSF_CH_MIN; // 1639
    return (uint16_t)(((uint32_t)(v - CRSF_CH_MIN) * 1023 + span / 2) / span);
}

int switch3_state(uint16_t v)
{
    if (v > CRSF_SWITCH_HIGH_ABOVE)
        return SWITCH3_HIGH;
    return v >= CRSF_SWITCH_MID_FROM ? SWITCH3_MIDDLE : SWITCH3_LOW;
}

int switch2_state(uint16_t v) { return v > CRSF_CH_MID ? 1 : 0; }

// Two bits per three-position switch: the high bit, then the middle bit above it.
static uint8_t k4x7_rc_switch3_bits(uint16_t v, int shift)
{
    int s = switch3_state(v);
    return (uint8_t)((s == SWITCH3_HIGH ? 1 : s == SWITCH3_MIDDLE ? 2 : 0) << shift);
}

size_t k4x7_rc_frame_build(const uint16_t ch[CRSF_CHANNELS], uint8_t out[K4X7_RC_FRAME_LEN])
{
    uint64_t sticks = 0;
    for (int i = 0; i < 4; i++)
        sticks |= (uint64_t)crsf_to_10bit(ch[i]) << (10 * i);
    uint8_t data[K4X7_RC_DATA_LEN];
    for (int i = 0; i < 5; i++)
        data[i] = (uint8_t)(sticks >> (8 * i));
    data[5] = (uint8_t)(switch2_state(ch[4]) | switch2_state(ch[8]) << 1 | k4x7_rc_switch3_bits(ch[5], 2) |
                        k4x7_rc_switch3_bits(ch[6], 4) | k4x7_rc_switch3_bits(ch[7], 6));
    return k4x7_frame_build(K4X7_CMD_RC_CHANNELS, data, sizeof data, out, K4X7_RC_FRAME_LEN);
}

void crsf_parser_reset(crsf_parser_t *p) { memset(p, 0, sizeof *p); }

int crsf_parser_feed(crsf_parser_t *p, uint8_t byte)
{
    switch (p->state) {
    case CRSF_WAIT_SYNC:
        if (byte == CRSF_SYNC) {
            p->buf[0] = byte;
            p->len = 1;
            p->state = CRSF_WAIT_LENGTH;
        }
        return CRSF_FEED_NONE;
    case CRSF_WAIT_LENGTH:
        if (byte < CRSF_LEN_MIN || byte > CRSF_LEN_MAX) {
            p->state = CRSF_WAIT_SYNC;
            return CRSF_FEED_NONE;
        }
        p->buf[1] = byte;
        p->len = 2;
        p->expected = (size_t)byte + 2;
        p->state = CRSF_COLLECT;
        return CRSF_FEED_NONE;
    default:
        p->buf[p->len++] = byte;
        if (p->len < p->expected)
            return CRSF_FEED_NONE;
        p->state = CRSF_WAIT_SYNC;
        return crsf_frame_check(p->buf, p->len) == 0 ? CRSF_FEED_FRAME : CRSF_FEED_BAD_CRC;
    }
}
