// Station link: bytes from the PC in reads of varying size (the first input byte sets
// it) collected in the dispatcher's receive buffer and cut into info and FT frames, bad
// bytes skipped one at a time, as the dispatcher's loop does. The command handlers stand
// in here and check the parsed frames; one test item answers with its request's payload,
// which must lie in the received bytes.
#include "stn_link.h"
#include "stn_parts.h"
#include "test_mgr.h"

#include <cstdlib>
#include <cstring>

static struct {
    uint8_t buf[STN_RX_BUF];
    size_t fill;
} station;

static void check_info(const info_frame_t *f)
{
    if (f->len > INFO_DATA_MAX)
        abort();
}

void info_cmd(int, const info_frame_t *f) { check_info(f); }
void ctrl_cmd_dispatch(int, const info_frame_t *f) { check_info(f); }
void optical_cmd_dispatch(int, const info_frame_t *f) { check_info(f); }
void test_cmd_dispatch(int, const info_frame_t *f) { check_info(f); }

static int echo_item(const test_item_t *, test_ctx_t *ctx)
{
    if (ctx->payload_len > FT_PAYLOAD_MAX || (ctx->payload_len > 0) != (ctx->payload != nullptr))
        abort();
    if (ctx->payload && (ctx->payload < station.buf || ctx->payload + ctx->payload_len > station.buf + station.fill))
        abort();
    size_t n = ctx->payload_len < TEST_RESP_MAX ? ctx->payload_len : TEST_RESP_MAX;
    if (n > 0)
        memcpy(ctx->resp, ctx->payload, n);
    ctx->resp_len = (uint32_t)n;
    test_set_result(ctx, PASS, "echo", nullptr);
    return 0;
}

static const test_item_t echo = {0x16, "回显", "Echo", 0, echo_item};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool registered = false;
    if (!registered) {
        test_mgr_register(&echo);
        registered = true;
    }
    if (size < 1)
        return 0;
    size_t chunk = 1 + (size_t)data[0] * 4;
    data++, size--;
    station.fill = 0;
    while (size > 0) {
        if (station.fill == sizeof station.buf)
            station.fill = 0;
        size_t n = sizeof station.buf - station.fill;
        if (n > chunk)
            n = chunk;
        if (n > size)
            n = size;
        memcpy(station.buf + station.fill, data, n);
        data += n, size -= n, station.fill += n;
        size_t pos = dispatcher_take_frames(-1, station.buf, station.fill);
        if (pos > station.fill)
            abort();
        memmove(station.buf, station.buf + pos, station.fill - pos);
        station.fill -= pos;
    }
    return 0;
}
