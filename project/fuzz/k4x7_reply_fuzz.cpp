// K4X7 reply collection: the bytes the module sends arrive in reads of varying size;
// after each read the held bytes are scanned for a frame as one exchange does. The
// first input byte picks the receive buffer of a command and the read sizes.
#include "k4x7.h"

#include <cstdlib>
#include <cstring>

static const size_t reply_buffers[] = {16, 32, 64};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    size_t buf_size = reply_buffers[data[0] % 3];
    size_t chunk = 1 + (data[0] >> 2) % 16;
    data++, size--;

    uint8_t buf[64];
    bool checked[256] = {};
    size_t held = 0;
    while (size > 0 && held < buf_size) {
        size_t n = chunk < size ? chunk : size;
        if (n > buf_size - held)
            n = buf_size - held;
        memcpy(buf + held, data, n);
        data += n, size -= n, held += n;
        if (held < 3)
            continue;
        k4x7_frame_t f;
        if (k4x7_scan(buf, held, checked, &f) != 0)
            continue;
        // A frame found lies wholly in the held bytes, its length field counting the command.
        const uint8_t *start = f.data ? f.data - 3 : nullptr;
        if (f.head != K4X7_HEAD || f.length < 1)
            abort();
        if (f.data && (start < buf || f.data + f.length - 1 > buf + held))
            abort();
        if (!f.data && f.length != 1)
            abort();
        break;
    }
    return 0;
}
