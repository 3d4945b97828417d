// linkhost's older decoding of the module's replies: a reply must be one whole frame
// as read, with an exact checksum; OSD from 9 data bytes, a two-byte version word,
// and the ground id from data byte 17.
#include "linkhost.h"

#include <cstdio>
#include <cstring>

static const int linkhost_bauds[] = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600, 1152000};

bool linkhost_baud_supported(int baud)
{
    for (int b : linkhost_bauds)
        if (b == baud)
            return true;
    return false;
}

int linkhost_parse_frame(const uint8_t *bytes, size_t len, k4x7_frame_t *out)
{
    if (len < K4X7_FRAME_OVERHEAD)
        return -1;
    if (bytes[0] != K4X7_HEAD) {
        printf("Invalid frame header byte: 0x%02X (expected 0x%02X)\n", bytes[0], K4X7_HEAD);
        return -1;
    }
    if (k4x7_checksum(bytes + 1, len - 2) != bytes[len - 1]) {
        puts("Checksum verification failed!");
        return -1;
    }
    if ((size_t)bytes[2] + 3 != len) {
        printf("Length field mismatch: expected %d, got %zu\n", bytes[2], len - 3);
        return -1;
    }
    out->head = bytes[0];
    out->cmd = bytes[1];
    out->length = bytes[2];
    out->data = len > K4X7_FRAME_OVERHEAD ? bytes + 3 : nullptr;
    out->checksum = bytes[len - 1];
    return 0;
}

// Each block is printed in one call, so the CRSF forwarder's status lines never split it.
#define LINKHOST_RULE "======================="

static int linkhost_decode_osd(const uint8_t *d, linkhost_values_t *v)
{
    vq_uart_osd_t osd = {};
    osd.bitrate = (uint32_t)d[0] | (uint32_t)d[1] << 8 | (uint32_t)d[2] << 16 | (uint32_t)d[3] << 24;
    osd.distance = (uint16_t)(d[4] | d[5] << 8);
    osd.channel = d[6];
    osd.link = d[7];
    osd.signal_level = (int8_t)d[8];
    printf("=== OSD Information ===\nBitrate: %u Kbps\nDistance: %u meters\nCurrent Channel: %u\n"
           "Link Status: %s\nSignal Level: %d/4\n%s\n",
           osd.bitrate, osd.distance, osd.channel, osd.link ? "Connected" : "Disconnected", osd.signal_level,
           LINKHOST_RULE);
    v->osd = osd;
    v->osd_valid = true;
    return VQ_UART_GROUP_OSD;
}

static int linkhost_decode_version(const uint8_t *d, linkhost_values_t *v)
{
    v->fw_versions = (uint16_t)(d[0] | d[1] << 8);
    printf("=== Version Information ===\nAir Firmware Version: %u\nGround Firmware Version: %u\n%s\n", d[0], d[1],
           LINKHOST_RULE);
    v->version_valid = true;
    return VQ_UART_GROUP_VERSION;
}

static int linkhost_decode_devid(const uint8_t *d, linkhost_values_t *v)
{
    memcpy(v->air_id, d, 16);
    v->air_id[16] = '\0';
    memcpy(v->ground_id, d + LINKHOST_GROUND_ID_AT, 16);
    v->ground_id[16] = '\0';
    printf("=== Device ID Information ===\nAir Device ID: %s\nGround Device ID: %s\n%s\n", v->air_id, v->ground_id,
           LINKHOST_RULE);
    v->devid_valid = true;
    return VQ_UART_GROUP_DEVID;
}

int linkhost_decode(const k4x7_frame_t *f, linkhost_values_t *values)
{
    if (f->cmd == K4X7_CMD_OSD_INFO + 1 && f->length >= LINKHOST_OSD_MIN_LEN)
        return linkhost_decode_osd(f->data, values);
    if (f->cmd == K4X7_CMD_VERSION + 1 && f->length >= LINKHOST_VERSION_MIN_LEN)
        return linkhost_decode_version(f->data, values);
    if (f->cmd == K4X7_CMD_DEVICE_ID + 1 && f->length >= LINKHOST_DEVID_MIN_LEN)
        return linkhost_decode_devid(f->data, values);
    return -1;
}
