// K4X7 frame codec: builds request frames and checks received ones, with the
// firmware's off-by-0x07 checksum on the OSD-info reply.
#include "k4x7.h"

#include <cstring>
#include <syslog.h>

uint8_t k4x7_checksum(const uint8_t *bytes, size_t n)
{
    uint8_t x = 0;
    for (size_t i = 0; i < n; i++)
        x ^= bytes[i];
    return x;
}

size_t k4x7_frame_build(uint8_t cmd, const uint8_t *data, size_t n, uint8_t *out, size_t out_size)
{
    if (n > 254 || out_size < n + K4X7_FRAME_OVERHEAD)
        return 0;
    out[0] = K4X7_HEAD;
    out[1] = cmd;
    out[2] = (uint8_t)(n + 1);
    if (n > 0)
        memcpy(out + 3, data, n);
    out[3 + n] = k4x7_checksum(out + 1, n + 2);
    return n + K4X7_FRAME_OVERHEAD;
}

int k4x7_parse_frame(const uint8_t *bytes, size_t len, k4x7_frame_t *out)
{
    if (!bytes || !out || len < K4X7_FRAME_OVERHEAD)
        return -1;
    if (bytes[0] != K4X7_HEAD) {
        syslog(LOG_WARNING, "Invalid frame header byte: 0x%02X (expected 0x%02X)", bytes[0], K4X7_HEAD);
        return -1;
    }
    uint8_t calc = k4x7_checksum(bytes + 1, len - 2);
    uint8_t recv = bytes[len - 1];
    uint8_t diff = calc ^ recv;
    if (diff != 0) {
        if (bytes[1] == K4X7_CMD_OSD_INFO + 1 && diff == K4X7_OSD_CHECKSUM_QUIRK) {
            syslog(LOG_DEBUG, "[K4X7] OSD checksum off by 0x07 (firmware quirk), accepting");
        } else {
            syslog(LOG_WARNING, "Checksum verification failed! calc=0x%02X recv=0x%02X diff=0x%02X cmd=0x%02X", calc,
                   recv, diff, bytes[1]);
            return -1;
        }
    }
    if ((size_t)bytes[2] + 3 != len) {
        syslog(LOG_WARNING, "Length field mismatch: expected %d, got %zu", bytes[2], len - 3);
        return -1;
    }
    out->head = bytes[0];
    out->cmd = bytes[1];
    out->length = bytes[2];
    out->data = len > K4X7_FRAME_OVERHEAD ? bytes + 3 : nullptr;
    out->checksum = recv;
    return 0;
}
