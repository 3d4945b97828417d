// One request-and-reply exchange with the K4X7 module: the write under an exclusive
// flock shared with the radio-bridge daemon, then a 100 ms collection of the reply.
#include "k4x7.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/file.h>
#include <syslog.h>
#include <termios.h>
#include <unistd.h>

static long long k4x7_now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static int k4x7_send_locked(int fd, const uint8_t *req, size_t req_len)
{
    // A signal must not let the write go out without the lock.
    while (flock(fd, LOCK_EX) < 0 && errno == EINTR)
        ;
    while (tcdrain(fd) < 0 && errno == EINTR)
        ;
    usleep(5000);
    tcflush(fd, TCIFLUSH);
    ssize_t n = write(fd, req, req_len);
    if (n != (ssize_t)req_len) {
        syslog(LOG_ERR, "[K4X7] uart_send failed: %s", n < 0 ? strerror(errno) : "short write");
        flock(fd, LOCK_UN);
        return -1;
    }
    while (tcdrain(fd) < 0 && errno == EINTR)
        ;
    flock(fd, LOCK_UN);
    return 0;
}

int k4x7_scan(const uint8_t *buf, size_t held, bool *checked, k4x7_frame_t *out)
{
    for (size_t i = 0; i + 2 < held; i++) {
        if (buf[i] != K4X7_HEAD || checked[i])
            continue;
        size_t total = (size_t)buf[i + 2] + 3;
        if (i + total > held)
            continue;
        checked[i] = true;
        if (k4x7_parse_frame(buf + i, total, out) == 0)
            return 0;
    }
    return -1;
}

int k4x7_transact(k4x7_port_t *port, const uint8_t *req, size_t req_len, uint8_t *buf, size_t buf_size,
                  k4x7_frame_t *out)
{
    if (!port || port->fd < 0 || !req || !buf || !out || buf_size == 0 || buf_size > 256)
        return -1;
    if (k4x7_send_locked(port->fd, req, req_len) < 0)
        return -1;

    bool checked[256] = {};
    size_t held = 0;
    long long start = k4x7_now_ms();
    for (;;) {
        long long left = K4X7_REPLY_WINDOW_MS - (k4x7_now_ms() - start);
        if (left <= 0)
            return -1;
        struct pollfd p = {port->fd, POLLIN, 0};
        if (poll(&p, 1, (int)left) <= 0)
            return -1;
        ssize_t n = read(port->fd, buf + held, buf_size - held);
        if (n <= 0)
            return -1;
        held += (size_t)n;
        if (held >= 3 && k4x7_scan(buf, held, checked, out) == 0)
            return 0;
        if (held == buf_size)
            return -1;
    }
}
