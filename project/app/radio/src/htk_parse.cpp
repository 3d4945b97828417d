// Head-tracker frame scanner: status and GBC frames found by their two sync
// bytes, taken when the CRC over the whole frame is 0; a bad frame is skipped
// whole, bytes outside frames one by one; a partial frame waits for more bytes.
#include "htk_uart.h"

#include <cstring>

void htk_parse(htk_uart *u, const uint8_t *data, size_t len)
{
    size_t room = sizeof u->buf - u->fill;
    if (len > room)
        len = room;
    memcpy(u->buf + u->fill, data, len);
    u->fill += len;

    size_t i = 0;
    while (u->fill - i >= 2) {
        const uint8_t *p = u->buf + i;
        size_t left = u->fill - i;
        if (p[0] == HTK_GBC_SYNC0 && p[1] == HTK_GBC_SYNC1) {
            if (left < sizeof(htk_gbc_frame))
                break;
            if (htk_crc16(p, sizeof(htk_gbc_frame)) == 0) {
                pthread_mutex_lock(&u->mutex);
                htk_decode_gbc(p, &u->gbc);
                u->gbc_valid = 1;
                pthread_mutex_unlock(&u->mutex);
            }
            i += sizeof(htk_gbc_frame);
        } else if (p[0] == HTK_STATUS_SYNC0 && p[1] == HTK_STATUS_SYNC1) {
            if (left < sizeof(htk_status_frame))
                break;
            if (htk_crc16(p, sizeof(htk_status_frame)) == 0) {
                pthread_mutex_lock(&u->mutex);
                htk_decode_status(p, &u->status);
                u->status.seq++;
                u->status_valid = 1;
                pthread_mutex_unlock(&u->mutex);
            }
            i += sizeof(htk_status_frame);
        } else {
            i++;
        }
    }
    memmove(u->buf, u->buf + i, u->fill - i);
    u->fill -= i;
}
