// Serial transport of the station link: raw 8N1 at a fixed table of rates, bounded
// reads and complete writes on a non-blocking descriptor.
#include "stn_link.h"

#include "serial_line.h"
#include "stn_log.h"
#include "test_mgr.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#define STN_WRITE_WAIT_MS 100
#define STN_DRAIN_STEP_US 5000 // the longest wait between two looks at the output queue
#define STN_WRITE_STALL_MS 3000
#define STN_BITS_PER_BYTE 10   // 8N1: start bit, 8 data bits, stop bit

static struct {
    volatile sig_atomic_t *run_flag; // a stop ends the waits for the line
} serial_write;

static speed_t serial_speed(int baud)
{
    switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B115200;
    }
}

// The rate the port's output runs at, in bits per second; 115200 when it cannot be read.
static long serial_output_rate(int fd)
{
    static const struct {
        speed_t speed;
        long rate;
    } rates[] = {{B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600},
                 {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
    struct termios t;
    if (tcgetattr(fd, &t) == 0)
        for (const auto &r : rates)
            if (cfgetospeed(&t) == r.speed)
                return r.rate;
    return 115200;
}

int serial_open(const char *path, int baud)
{
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        stn_log_e("serial_open(%s): %s", path, strerror(errno));
        return -1;
    }
    struct termios t;
    if (tcgetattr(fd, &t) != 0) {
        stn_log_e("tcgetattr: %s", strerror(errno));
        close(fd);
        return -1;
    }
    serial_line_raw(&t);
    cfsetispeed(&t, serial_speed(baud));
    cfsetospeed(&t, serial_speed(baud));
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 1;
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        stn_log_e("tcsetattr: %s", strerror(errno));
        close(fd);
        return -1;
    }
    tcflush(fd, TCIOFLUSH);
    stn_log_i("serial_open: %s @ %d (fd=%d)", path, baud, fd);
    return fd;
}

void serial_close(int fd)
{
    if (fd >= 0)
        close(fd);
}

int serial_read(int fd, uint8_t *buf, size_t size, int timeout_ms)
{
    if (fd < 0 || !buf || size == 0)
        return -1;
    struct pollfd p = {fd, POLLIN, 0};
    int r = poll(&p, 1, timeout_ms < 0 ? 0 : timeout_ms);
    if (r < 0)
        return errno == EINTR ? 0 : -1;
    if (r == 0)
        return 0;
    ssize_t n = read(fd, buf, size);
    if (n < 0)
        return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
    // A hung-up line reads as end of file at once, for ever: that is a failed port, not a
    // quiet one.
    if (n == 0 && (p.revents & (POLLHUP | POLLERR)))
        return -1;
    return (int)n;
}

void serial_watch_run_flag(volatile sig_atomic_t *run_flag) { serial_write.run_flag = run_flag; }

// Before each wait for the line: false (logged) when the run flag was cleared or the
// line took nothing since last_moved_ms for STN_WRITE_STALL_MS.
static bool serial_may_wait(long last_moved_ms, size_t left, size_t len)
{
    if (serial_write.run_flag && !*serial_write.run_flag) {
        stn_log_e("serial_write_all: stopped, %zu of %zu bytes not sent", left, len);
        return false;
    }
    if (test_now_ms() - last_moved_ms >= STN_WRITE_STALL_MS) {
        stn_log_e("serial_write_all: the line took no bytes for %d ms, %zu of %zu bytes not sent", STN_WRITE_STALL_MS,
                  left, len);
        return false;
    }
    return true;
}

int serial_write_all(int fd, const void *data, size_t len)
{
    if (fd < 0)
        return 0;
    const uint8_t *p = (const uint8_t *)data;
    size_t done = 0;
    long moved = test_now_ms();
    while (done < len) {
        ssize_t n = write(fd, p + done, len - done);
        if (n > 0) {
            done += (size_t)n;
            moved = test_now_ms();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!serial_may_wait(moved, len - done, len))
                return -1;
            struct pollfd w = {fd, POLLOUT, 0};
            poll(&w, 1, STN_WRITE_WAIT_MS);
            continue;
        }
        stn_log_e("serial_write_all: %s", strerror(errno));
        return -1;
    }
    // Only a terminal has an output queue to drain; its wait follows the same rules.
    if (!isatty(fd))
        return 0;
    // Each wait is the time the bytes still queued take on the line at the port's rate, so
    // the reply is known complete soon after its last byte left; a queue that did not move
    // since the last look is looked at less and less often. The queue may still hold
    // earlier writes' bytes before this one's.
    long rate = serial_output_rate(fd), wait_us = 0;
    int queued, before = -1;
    while ((queued = serial_output_queued(fd)) > 0) {
        bool moving = before < 0 || queued < before;
        if (before >= 0 && queued < before)
            moved = test_now_ms();
        before = queued;
        if (!serial_may_wait(moved, (size_t)queued < len ? (size_t)queued : len, len))
            return -1;
        long line_us = (long)(((long long)queued * STN_BITS_PER_BYTE * 1000000 + rate - 1) / rate);
        wait_us = moving || line_us > 2 * wait_us ? line_us : 2 * wait_us;
        if (wait_us > STN_DRAIN_STEP_US)
            wait_us = STN_DRAIN_STEP_US;
        serial_output_wait(fd, wait_us);
    }
    return 0;
}
