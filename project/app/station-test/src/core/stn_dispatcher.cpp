// Station-link dispatcher: reads the port into one receive buffer, finds info and FT
// frames in it (skipping bad bytes one at a time), routes info frames to the command
// handlers and runs the item of each FT frame. One frame is handled to its end before
// the next is looked at.
#include "stn_link.h"

#include "stn_log.h"
#include "stn_parts.h"
#include "test_mgr.h"

#include <cstring>

#define STN_HEX_BUF 64

static void dispatcher_route(int fd, const info_frame_t *f)
{
    stn_log_w("[ROUTE] CMD=0x%02X SUBCMD=0x%02X TYPE=0x%02X", f->cmd, f->subcmd, f->type);
    int reply_fd = f->type == INFO_TYPE_NO_REPLY ? -1 : fd;
    switch (f->cmd) {
    case 0x21:
    case 0x22:
    case 0x26:
        ctrl_cmd_dispatch(reply_fd, f);
        break;
    case 0x23:
    case 0x28:
    case 0x29:
    case 0x2A:
        optical_cmd_dispatch(reply_fd, f);
        break;
    case 0x24:
        test_cmd_dispatch(reply_fd, f);
        break;
    default: // 0x20, and every other command answered as unsupported
        info_cmd(reply_fd, f);
        break;
    }
}

static uint8_t ft_status(int rc, int result)
{
    if (rc < 0)
        return FT_STATUS_FAIL;
    switch (result) {
    case PASS: return FT_STATUS_PASS;
    case SKIP: return FT_STATUS_SKIP;
    case UNTEST: return FT_STATUS_UNTEST;
    default: return FT_STATUS_FAIL;
    }
}

void handle_frame(int fd, const ft_frame_t *frame)
{
    uint8_t data[1 + TEST_RESP_MAX];
    size_t n = 0;
    test_ctx_t ctx;
    memset(&ctx, 0, sizeof ctx);
    const test_item_t *item = test_mgr_find(frame->ft);
    if (!item) {
        stn_log_w("unknown FT=0x%02X", frame->ft);
        data[n++] = FT_STATUS_UNKNOWN;
    } else {
        ctx.payload = frame->payload;
        ctx.payload_len = frame->payload_len;
        ctx.op = frame->op;
        ctx.fd = fd;
        int rc = test_mgr_run(item, &ctx);
        if (ctx.resp_len == 0) {
            data[n++] = ft_status(rc, ctx.result);
        } else {
            // Reply bytes that do not start with a status byte (0..5) get one in front.
            if (ctx.resp[0] > 5)
                data[n++] = ctx.result == PASS ? FT_STATUS_PASS : FT_STATUS_FAIL;
            memcpy(data + n, ctx.resp, ctx.resp_len);
            n += ctx.resp_len;
        }
    }
    uint8_t out[FT_REPLY_BUF];
    int len = ft_frame_build(frame->addr, frame->ft, frame->op, data, n, out, sizeof out);
    stn_log_i("handle_frame: FT=0x%02X result=%d resp_rlen=%zu resp=[%.*s]", frame->ft, ctx.result,
              (size_t)ctx.resp_len, (int)ctx.resp_len, (const char *)ctx.resp);
    if (len > 0)
        serial_write_all(fd, out, (size_t)len);
}

size_t dispatcher_take_frames(int fd, const uint8_t *buf, size_t fill)
{
    size_t pos = 0;
    while (pos < fill) {
        if (buf[pos] == INFO_SOF0) {
            info_frame_t info;
            int r = proto_info_parse(buf + pos, fill - pos, &info);
            if (r == 0)
                break;
            if (r > 0) {
                dispatcher_route(fd, &info);
                pos += (size_t)r;
                continue;
            }
        }
        ft_frame_t ft;
        int r = ft_frame_parse(buf + pos, fill - pos, &ft);
        if (r == 0)
            break;
        if (r < 0) {
            pos++;
            continue;
        }
        handle_frame(fd, &ft);
        pos += (size_t)r;
    }
    return pos;
}

int dispatcher_run(int fd, volatile sig_atomic_t *run_flag)
{
    uint8_t buf[STN_RX_BUF];
    size_t fill = 0;
    stn_log_w("dispatcher_run: BUILD=" __DATE__ " " __TIME__ " fd=%d", fd);
    serial_watch_run_flag(run_flag); // a stop also ends a reply the PC does not take
    while (*run_flag) {
        if (fill == sizeof buf)
            fill = 0; // a full buffer holds no complete frame: start again
        int n = serial_read(fd, buf + fill, sizeof buf - fill, STN_READ_TIMEOUT_MS);
        if (n < 0) {
            stn_log_e("serial_read error");
            serial_watch_run_flag(nullptr);
            return -1;
        }
        if (n == 0)
            continue;
        char hex[STN_HEX_BUF];
        stn_log_w("rx: %d bytes [%s] fill=%zu", n, stn_hex(buf + fill, (unsigned long)n, 16, hex, sizeof hex),
                  fill + (size_t)n);
        fill += (size_t)n;

        size_t pos = dispatcher_take_frames(fd, buf, fill);
        if (pos > 0) {
            memmove(buf, buf + pos, fill - pos);
            fill -= pos;
        }
    }
    serial_watch_run_flag(nullptr);
    return 0;
}
