// linkhost's module line and polling thread: OSD, versions and device ids asked in
// turn every 3 s, one read of at most 256 bytes per exchange, each exchange printed,
// the decoded values kept under one mutex for the publishing loop.
#include "linkhost.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/select.h>
#include <system_error>
#include <termios.h>
#include <thread>
#include <unistd.h>

static struct {
    int fd;
    std::mutex line_lock; // writes of the polling thread and the CRSF forwarder
    std::atomic<bool> running;
    std::thread thread;
    std::mutex wait_lock;
    std::condition_variable wake;
    std::mutex values_lock;
    linkhost_values_t values;
} linkhost_poll = {-1, {}, {false}, {}, {}, {}, {}, {}};

int linkhost_line_open(const char *device, int baud)
{
    int fd = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        perror("open_serial_port_k4x7");
        return -1;
    }
    struct termios t;
    if (tcgetattr(fd, &t) < 0) {
        perror("tcgetattr_k4x7");
        close(fd);
        return -1;
    }
    // Fully raw, as every writer of a K4X7 line sets it: replies carry 0x0D, 0x11, 0x13.
    if (k4x7_line_setup(fd, device, baud) < 0) {
        perror("tcsetattr_k4x7");
        close(fd);
        return -1;
    }
    return fd; // stays non-blocking
}

// One line per exchange direction, printed in one call so other threads' lines stay apart.
static void linkhost_dump(const char *dir, const uint8_t *b, size_t n)
{
    char line[8 + 5 * LINKHOST_RX_MAX + 24];
    int at = snprintf(line, sizeof line, "%s: ", dir);
    for (size_t i = 0; i < n && i < LINKHOST_RX_MAX; i++)
        at += snprintf(line + at, sizeof line - (size_t)at, "0x%02X ", b[i]);
    snprintf(line + at, sizeof line - (size_t)at, "(%zu bytes)\n", n);
    fputs(line, stdout);
}

ssize_t linkhost_line_write(const uint8_t *bytes, size_t n)
{
    std::lock_guard<std::mutex> hold(linkhost_poll.line_lock);
    return write(linkhost_poll.fd, bytes, n);
}

// One request and the single read of its reply.
static void linkhost_exchange(uint8_t cmd)
{
    uint8_t req[K4X7_FRAME_OVERHEAD];
    size_t n = k4x7_frame_build(cmd, nullptr, 0, req, sizeof req);
    {
        std::lock_guard<std::mutex> hold(linkhost_poll.line_lock);
        linkhost_dump("TX", req, n);
        if (write(linkhost_poll.fd, req, n) != (ssize_t)n) {
            perror("uart_send_k4x7");
            puts("Failed to send command");
            return;
        }
    }
    fd_set rd;
    FD_ZERO(&rd);
    FD_SET(linkhost_poll.fd, &rd);
    struct timeval tv = {LINKHOST_REPLY_WAIT_MS / 1000, (LINKHOST_REPLY_WAIT_MS % 1000) * 1000};
    int ready = select(linkhost_poll.fd + 1, &rd, nullptr, nullptr, &tv);
    if (ready < 0 && errno != EINTR)
        perror("select_k4x7");
    ssize_t got = 0;
    if (ready > 0) {
        uint8_t buf[LINKHOST_RX_MAX];
        got = read(linkhost_poll.fd, buf, sizeof buf);
        if (got < 0)
            perror("uart_receive_k4x7");
        if (got > 0) {
            linkhost_dump("RX", buf, (size_t)got);
            k4x7_frame_t f;
            if (linkhost_parse_frame(buf, (size_t)got, &f) < 0) {
                puts("Failed to parse response");
                return;
            }
            std::lock_guard<std::mutex> hold(linkhost_poll.values_lock);
            linkhost_decode(&f, &linkhost_poll.values);
            return;
        }
    }
    puts("No response received");
}

static void linkhost_poll_thread()
{
    static const uint8_t cmds[] = {K4X7_CMD_OSD_INFO, K4X7_CMD_VERSION, K4X7_CMD_DEVICE_ID};
    puts("K4X7 polling thread started");
    for (size_t i = 0; linkhost_poll.running; i = (i + 1) % 3) {
        linkhost_exchange(cmds[i]);
        fflush(stdout);
        std::unique_lock<std::mutex> hold(linkhost_poll.wait_lock);
        linkhost_poll.wake.wait_for(hold, std::chrono::seconds(LINKHOST_POLL_GAP_S),
                                    [] { return !linkhost_poll.running; });
    }
    puts("K4X7 polling thread stopped");
}

int linkhost_poll_start(int fd)
{
    linkhost_poll.fd = fd;
    linkhost_poll.values = {};
    linkhost_poll.running = true;
    try {
        linkhost_poll.thread = std::thread(linkhost_poll_thread);
    } catch (const std::system_error &e) {
        fprintf(stderr, "pthread_create_k4x7: %s\n", strerror(e.code().value()));
        linkhost_poll.running = false;
        return -1;
    }
    return 0;
}

void linkhost_poll_stop()
{
    if (linkhost_poll.thread.joinable()) {
        {
            std::lock_guard<std::mutex> hold(linkhost_poll.wait_lock);
            linkhost_poll.running = false;
        }
        linkhost_poll.wake.notify_all();
        linkhost_poll.thread.join();
    }
    if (linkhost_poll.fd >= 0)
        close(linkhost_poll.fd);
    linkhost_poll.fd = -1;
}

void linkhost_values_get(linkhost_values_t *out)
{
    std::lock_guard<std::mutex> hold(linkhost_poll.values_lock);
    *out = linkhost_poll.values;
}
