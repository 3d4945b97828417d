// CRSF input of the radio bridge: bytes from the ESP8285 fed one by one to the frame
// parser, every checked frame handed to the forwarding as the bridge's thread does
// (its K4X7 line here is /dev/null). A frame the parser completes is one whole frame:
// sync, a length within 2..62, and the length byte plus two bytes in all.
#include "crsf_bridge.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    crsf_ctx_t ctx;
    ctx.in_fd = -1;
    ctx.out_fd = null_fd;
    ctx.rx = ctx.fwd = ctx.crc_err = 0;
    for (uint16_t &ch : ctx.channels)
        ch = 0;
    crsf_parser_reset(&ctx.parser);
    for (size_t i = 0; i < size; i++) {
        int r = crsf_parser_feed(&ctx.parser, data[i]);
        if (r == CRSF_FEED_NONE)
            continue;
        const crsf_parser_t &p = ctx.parser;
        if (p.buf[0] != CRSF_SYNC || p.buf[1] < CRSF_LEN_MIN || p.buf[1] > CRSF_LEN_MAX || p.len != p.buf[1] + 2u)
            abort();
        if (r == CRSF_FEED_FRAME) {
            crsf_forward_frame(&ctx, p.buf, p.len);
            for (uint16_t ch : ctx.channels)
                if (ch > 2047 || crsf_to_10bit(ch) > 1023)
                    abort();
        } else {
            ctx.crc_err++;
        }
    }
    return 0;
}
