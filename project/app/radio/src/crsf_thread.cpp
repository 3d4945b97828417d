// CRSF input line and forwarding thread: the ESP8285's port opened raw at 420000 baud,
// CRSF bytes read with a 10 ms wait, every RC channels frame written on at once to the
// K4X7 line as one control frame inside an exclusive flock shared with vq_devctl.
#include "crsf_bridge.h"
#include "serial_line.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/select.h>
#include <system_error>
#include <syslog.h>
#include <termios.h>
#include <ctime>
#include <unistd.h>

int crsf_uart_init(const char *device, int baud)
{
    int fd = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        syslog(LOG_ERR, "crsf_uart_init: open %s: %s", device, strerror(errno));
        return -1;
    }
    struct termios t;
    if (tcgetattr(fd, &t) < 0) {
        syslog(LOG_ERR, "crsf_uart_init: tcgetattr: %s", strerror(errno));
        close(fd);
        return -1;
    }
    serial_line_raw(&t);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 1;
    cfsetispeed(&t, B115200); // a standard rate first, then the exact one
    cfsetospeed(&t, B115200);
    if (tcsetattr(fd, TCSANOW, &t) < 0) {
        syslog(LOG_ERR, "crsf_uart_init: tcsetattr: %s", strerror(errno));
        close(fd);
        return -1;
    }
    const char *step = "";
    if (serial_line_speed_set(fd, baud, &step) < 0) {
        syslog(LOG_ERR, "crsf_uart_init: %s: %s", step, strerror(errno));
        close(fd);
        return -1;
    }
    tcflush(fd, TCIOFLUSH);
    syslog(LOG_INFO, "CRSF UART initialized: %s @ %d baud", device, baud);
    return fd;
}

void crsf_forward_frame(crsf_ctx_t *ctx, const uint8_t *frame, size_t len)
{
    if (len != CRSF_RC_FRAME_LEN || frame[2] != CRSF_TYPE_RC_CHANNELS)
        return; // other frame types are not forwarded
    ctx->rx++;
    crsf_unpack_channels(frame + 3, ctx->channels);
    uint8_t out[K4X7_RC_FRAME_LEN];
    size_t n = k4x7_rc_frame_build(ctx->channels, out);
    // One write of the whole frame inside the lock, so it never interleaves with
    // the device-control daemon's frames.
    while (flock(ctx->out_fd, LOCK_EX) < 0 && errno == EINTR) {
    }
    ssize_t w = write(ctx->out_fd, out, n);
    flock(ctx->out_fd, LOCK_UN);
    if (w == (ssize_t)n)
        ctx->fwd++;
}

static void crsf_forward_thread(crsf_ctx_t *ctx)
{
    syslog(LOG_INFO, "CRSF forward thread started");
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
                crsf_forward_frame(ctx, ctx->parser.buf, ctx->parser.len);
        }
    }
    syslog(LOG_INFO, "CRSF forward thread stopped (rx=%u fwd=%u crc_err=%u)", ctx->rx, ctx->fwd, ctx->crc_err);
}

int crsf_thread_start(crsf_ctx_t *ctx)
{
    ctx->in_fd = crsf_uart_init(ctx->device, CRSF_BAUD);
    if (ctx->in_fd < 0) {
        syslog(LOG_ERR, "Failed to initialize CRSF UART: %s", ctx->device);
        return -1;
    }
    ctx->running = true;
    try {
        ctx->thread = std::thread(crsf_forward_thread, ctx);
    } catch (const std::system_error &e) {
        syslog(LOG_ERR, "crsf: pthread_create: %s", strerror(e.code().value()));
        ctx->running = false;
        close(ctx->in_fd);
        ctx->in_fd = -1;
        return -1;
    }
    syslog(LOG_INFO, "CRSF thread started: %s -> UART4 (compressed)", ctx->device);
    return 0;
}

void crsf_thread_stop(crsf_ctx_t *ctx)
{
    if (!ctx->thread.joinable())
        return;
    ctx->running = false;
    ctx->thread.join();
    close(ctx->in_fd);
    ctx->in_fd = -1;
}
