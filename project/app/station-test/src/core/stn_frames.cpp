// Station-link frames: the FT frame (AA 55, big-endian length and CRC-16/CCITT-FALSE)
// and the info frame (FF AA ... AA FF) in its general and fixed request forms.
#include "stn_link.h"

#include "stn_log.h"

#include <cstring>

#define STN_HEX_BUF 64

uint16_t crc16_ccitt(const uint8_t *data, size_t len)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < len; i++) {
        // Each byte enters at the top because the loop shifts bits out from bit 15, highest first.
        // With len 0 the initial 0xFFFF is returned unchanged.
        crc ^= (uint16_t)(data[i] << 8);
        for (int b = 0; b < 8; b++)
            crc = (crc & 0x8000) ? (uint16_t)((crc << 1) ^ 0x1021) : (uint16_t)(crc << 1);
    }
    return crc;
}

int ft_frame_parse(const uint8_t *buf, size_t avail, ft_frame_t *out)
{
    // The shortest frame is awaited before the start bytes are looked at, so fewer than 9 bytes
    // give 0 whatever they hold.
    if (avail < FT_OVERHEAD)
        return 0;
    if (buf[0] != FT_SOF0 || buf[1] != FT_SOF1)
        return -1;
    size_t l = ((size_t)buf[2] << 8) | buf[3];
    // L counts addr, FT, OP, payload and CRC, so it is 5 for an empty payload and at most 517.
    // Testing it before the wait below keeps a corrupt length from holding up the link for bytes
    // that will not come.
    if (l < 5 || l - 5 > FT_PAYLOAD_MAX)
        return -1;
    if (avail < l + 4)
        return 0;
    uint16_t crc = (uint16_t)((buf[l + 2] << 8) | buf[l + 3]);
    // The CRC covers addr to the end of the payload, not the start bytes or L. With L = 7 (2
    // payload bytes) it runs over buf[4] to buf[8], the CRC sits at 9 and 10, and the frame is 11
    // bytes long.
    if (crc16_ccitt(buf + 4, l - 2) != crc)
        return -1;
    if (out) {
        out->addr = buf[4];
        out->ft = buf[5];
        out->op = buf[6];
        out->payload_len = (uint32_t)(l - 5);
        out->payload = l > 5 ? buf + 7 : nullptr;
    }
    return (int)(l + 4);
}

int ft_frame_build(uint8_t addr, uint8_t ft, uint8_t op, const uint8_t *data, size_t len, uint8_t *out,
                   size_t cap)
{
    if (len > FT_PAYLOAD_MAX || cap < len + FT_OVERHEAD || (len && !data))
        return -1;
    // Same count as the parser expects: 2 data bytes give L = 7, the CRC at out[9] and out[10],
    // and 11 bytes in all.
    size_t l = len + 5;
    out[0] = FT_SOF0;
    out[1] = FT_SOF1;
    out[2] = (uint8_t)(l >> 8);
    out[3] = (uint8_t)l;
    out[4] = addr;
    out[5] = ft;
    out[6] = (uint8_t)(op | FT_OP_REPLY);
    if (len)
        memcpy(out + 7, data, len);
    uint16_t crc = crc16_ccitt(out + 4, l - 2);
    out[7 + len] = (uint8_t)(crc >> 8);
    out[8 + len] = (uint8_t)crc;
    return (int)(len + FT_OVERHEAD);
}

// Reads two bytes without a bounds check; callers first make sure that pos + 1 lies within the
// received bytes.
static bool info_end_at(const uint8_t *buf, size_t pos)
{
    return buf[pos] == INFO_EOF0 && buf[pos + 1] == INFO_EOF1;
}

// The fixed optical forms: 9 bytes (2 data bytes) or 10 bytes (3 data bytes).
static int info_parse_fixed(const uint8_t *buf, size_t avail, size_t size, info_frame_t *out)
{
    if (avail < size) {
        stn_log_w("proto_info_parse: partial fixed frame, need %zu have %zu", size, avail);
        return 0;
    }
    if (!info_end_at(buf, size - 2)) {
        stn_log_w("proto_info_parse: bad EOF %02X %02X (fixed CMD=0x%02X)", buf[size - 2], buf[size - 1], buf[3]);
        return -1;
    }
    // These forms carry no LEN byte: data starts at 5, and the count is the size less five leading
    // and two end bytes, so 9 gives 2 and 10 gives 3.
    out->len = (uint8_t)(size - 7);
    memcpy(out->data, buf + 5, out->len);
    return (int)size;
}

static int info_parse_general(const uint8_t *buf, size_t avail, info_frame_t *out)
{
    size_t len = buf[5];
    size_t total = len + INFO_OVERHEAD;
    if (avail < total) {
        stn_log_w("proto_info_parse: partial frame, need %zu have %zu", total, avail);
        return 0;
    }
    // LEN is a single byte and can claim up to 255, while data holds 128, so this test must stay
    // ahead of the memcpy.
    if (len > INFO_DATA_MAX) {
        stn_log_w("proto_info_parse: LEN=%u too large", (unsigned)len);
        return -1;
    }
    if (!info_end_at(buf, len + 6)) {
        stn_log_w("proto_info_parse: bad EOF %02X %02X at pos %u (expect AA FF)", buf[len + 6], buf[len + 7],
                  (unsigned)(len + 6));
        return -1;
    }
    out->len = (uint8_t)len;
    memcpy(out->data, buf + 6, len);
    return (int)total;
}

int proto_info_parse(const uint8_t *buf, size_t avail, info_frame_t *out)
{
    char hex[STN_HEX_BUF];
    stn_log_w("proto_info_parse: n=%zu bytes=[%s]", avail, stn_hex(buf, avail, 12, hex, sizeof hex));
    // The 8-byte minimum also covers the reads of buf[3], buf[5] and the end marker at 6 and 7
    // further down.
    if (avail < INFO_OVERHEAD) {
        stn_log_w("proto_info_parse: need more data (%zu < %d)", avail, INFO_OVERHEAD);
        return 0;
    }
    if (buf[0] != INFO_SOF0 || buf[1] != INFO_SOF1) {
        stn_log_w("proto_info_parse: bad SOF %02X %02X (expect FF AA)", buf[0], buf[1]);
        return -1;
    }
    // Parsing fills a local copy, so *out stays untouched on 0 or -1, and data bytes past len are
    // zero.
    info_frame_t f;
    memset(&f, 0, sizeof f);
    int total;
    switch (buf[3]) {
    case 0x28:
        total = info_parse_fixed(buf, avail, 10, &f);
        break;
    case 0x23:
    case 0x29:
    case 0x2A:
        total = info_parse_fixed(buf, avail, 9, &f);
        break;
    case 0x24: {
        // The short form FF AA TYPE 24 SUBCMD MODE AA FF shares its first bytes with the
        // general form; its end marker at 6 decides when the general one does not fit.
        size_t general = (size_t)buf[5] + INFO_OVERHEAD;
        bool short_end = info_end_at(buf, 6);
        bool general_end = avail >= general && info_end_at(buf, general - 2);
        // The general form wins when both markers fit. For FF AA 01 24 05 02 AA FF, general is 10:
        // with only 8 bytes received, or no AA FF at 8, this is the short form with mode 2. With
        // 00 at buf[5] both forms end at 6, and the frame is taken as general with no data.
        if (short_end && (avail < general || !general_end)) {
            f.len = 1;
            f.data[0] = buf[5];
            total = INFO_OVERHEAD;
            stn_log_w("proto_info_parse: CMD=0x24 8-byte fixed fallback, mode=0x%02X", buf[5]);
        } else {
            total = info_parse_general(buf, avail, &f);
        }
        break;
    }
    default:
        total = info_parse_general(buf, avail, &f);
        break;
    }
    if (total <= 0)
        return total;
    f.type = buf[2];
    f.cmd = buf[3];
    f.subcmd = buf[4];
    if (out)
        *out = f;
    stn_log_w("proto_info_parse: OK TYPE=0x%02X CMD=0x%02X SUBCMD=0x%02X len=%u total=%zu", f.type, f.cmd,
              f.subcmd, f.len, (size_t)total);
    return total;
}

int proto_frame_build(uint8_t cmd, uint8_t subcmd, const uint8_t *data, size_t dlen, uint8_t *out, size_t cap)
{
    // dlen is tested first, so the sum with the overhead cannot wrap. The largest reply, 128 data
    // bytes, needs 136 bytes, which is INFO_REPLY_BUF.
    if (dlen > INFO_DATA_MAX || cap < dlen + INFO_OVERHEAD || !out || (dlen && !data)) {
        stn_log_e("proto_frame_build: overflow total=%zu cap=%zu dlen=%u", dlen + INFO_OVERHEAD, cap,
                  (unsigned)dlen);
        return -1;
    }
    out[0] = INFO_SOF0;
    out[1] = INFO_SOF1;
    out[2] = INFO_TYPE_REPLY;
    out[3] = cmd;
    out[4] = subcmd;
    out[5] = (uint8_t)dlen;
    if (dlen)
        memcpy(out + 6, data, dlen);
    // The end marker follows the data directly: with dlen 2 it lands at 8 and 9, and the length
    // returned is 10.
    out[6 + dlen] = INFO_EOF0;
    out[7 + dlen] = INFO_EOF1;
    size_t total = dlen + INFO_OVERHEAD;
    char hex[STN_HEX_BUF];
    stn_log_w("proto_frame_build: CMD=0x%02X SUBCMD=0x%02X dlen=%u tx=[%s]", cmd, subcmd, (unsigned)dlen,
              stn_hex(out, total, 12, hex, sizeof hex));
    return (int)total;
}

int proto_info_build(uint8_t subcmd, const uint8_t *data, size_t dlen, uint8_t *out, size_t cap)
{
    return proto_frame_build(0x20, subcmd, data, dlen, out, cap);
}
