// linkhost's CRSF forwarder: CRSF from the ESP8285 read with a 10 ms wait, every RC
// channels frame written at once as a 10-byte control frame into the module's line
// under this program's line mutex, with one status line per RC frame.
#include "linkhost.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/select.h>
#include <system_error>
#include <unistd.h>

#define LINKHOST_CRSF_SHOWN_CHANNELS 9

static void linkhost_crsf_frame(crsf_ctx_t *ctx, const uint8_t *frame, size_t len)
{
    if (len != CRSF_RC_FRAME_LEN || frame[2] != CRSF_TYPE_RC_CHANNELS)
        return; // other frame types are not forwarded
    ctx->rx++;
    crsf_unpack_channels(frame + 3, ctx->channels);
    uint8_t out[K4X7_RC_FRAME_LEN];
    size_t n = k4x7_rc_frame_build(ctx->channels, out);
    if (linkhost_line_write(out, n) == (ssize_t)n)
        ctx->fwd++;
    char line[64 + 6 * LINKHOST_CRSF_SHOWN_CHANNELS];
    int at = snprintf(line, sizeof line, "CRSF rx=%u fwd=%u crc_err=%u CH1-9:", ctx->rx, ctx->fwd, ctx->crc_err);
    for (int i = 0; i < LINKHOST_CRSF_SHOWN_CHANNELS; i++)
        at += snprintf(line + at, sizeof line - (size_t)at, " %u", ctx->channels[i]);
    printf("%s\n", line); // one call: the polling thread's blocks stay whole
    fflush(stdout);
}

static void linkhost_crsf_thread(crsf_ctx_t *ctx)
{
    puts("CRSF forward thread started");
    ctx->rx = ctx->fwd = ctx->crc_err = 0;
    crsf_parser_reset(&ctx->parser);
    while (ctx->running) {
        fd_set rd;
        FD_ZERO(&rd);
        FD_SET(ctx->in_fd, &rd);
        struct timeval tv = {0, CRSF_SELECT_MS * 1000};
        if (select(ctx->in_fd + 1, &rd, nullptr, nullptr, &tv) <= 0)
            continue;
        uint8_t buf[CRSF_READ_MAX];
        ssize_t n = read(ctx->in_fd, buf, sizeof buf);
        if (n <= 0) {
            // A line that reports input but yields none (hung up) must not spin the thread.
            struct timespec pause = {0, CRSF_SELECT_MS * 1000000L};
            nanosleep(&pause, nullptr);
            continue;
        }
        for (ssize_t i = 0; i < n; i++) {
            int r = crsf_parser_feed(&ctx->parser, buf[i]);
            if (r == CRSF_FEED_BAD_CRC)
                ctx->crc_err++;
            else if (r == CRSF_FEED_FRAME)
                linkhost_crsf_frame(ctx, ctx->parser.buf, ctx->parser.len);
        }
    }
    printf("CRSF forward thread stopped (rx=%u fwd=%u crc_err=%u)\n", ctx->rx, ctx->fwd, ctx->crc_err);
}

int linkhost_crsf_start(crsf_ctx_t *ctx)
{
    ctx->in_fd = crsf_uart_init(ctx->device, CRSF_BAUD);
    if (ctx->in_fd < 0) {
        fprintf(stderr, "Failed to initialize CRSF UART: %s\n", ctx->device);
        return -1;
    }
    ctx->running = true;
    try {
        ctx->thread = std::thread(linkhost_crsf_thread, ctx);
    } catch (const std::system_error &e) {
        fprintf(stderr, "crsf: pthread_create: %s\n", strerror(e.code().value()));
        ctx->running = false;
        close(ctx->in_fd);
        ctx->in_fd = -1;
        return -1;
    }
    return 0;
}

void linkhost_crsf_stop(crsf_ctx_t *ctx)
{
    if (!ctx->thread.joinable())
        return;
    ctx->running = false;
    ctx->thread.join();
    close(ctx->in_fd);
    ctx->in_fd = -1;
}
