// Head-tracker serial input: bytes in reads of varying size (the first input byte sets
// it) appended to the driver's receive buffer and scanned for status and GBC frames.
// The buffer never overfills, and what stays in it is at most one partial frame.
#include "htk_uart.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    size_t chunk = 1 + data[0] % HTK_RX_READ_MAX;
    data++, size--;
    static htk_uart u;
    u.fill = 0;
    u.status_valid = u.gbc_valid = 0;
    while (size > 0) {
        size_t n = chunk < size ? chunk : size;
        htk_parse(&u, data, n);
        data += n, size -= n;
        if (u.fill >= sizeof(htk_status_frame))
            abort();
    }
    return 0;
}
