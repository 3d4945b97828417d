// Head-tracker serial port: fully raw 8N1 set-up, the receive thread (50 ms
// waits, reads of up to 128 bytes into the scanner), command frames and the
// getters of the last good frames.
#include "htk_log.h"
#include "htk_uart.h"
#include "serial_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

static int htk_uart_fail(htk_uart *u, const char *what)
{
    htk_log(LOG_ERR, "htk_uart_init: %s: %s", what, strerror(errno));
    if (u->fd >= 0)
        close(u->fd);
    u->fd = -1;
    return -1;
}

int htk_uart_init(htk_uart *u)
{
    u->fd = open(u->device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (u->fd < 0)
        return htk_uart_fail(u, "open");
    struct termios t;
    if (tcgetattr(u->fd, &t) < 0)
        return htk_uart_fail(u, "tcgetattr");
    cfsetispeed(&t, u->speed);
    cfsetospeed(&t, u->speed);
    // Fully raw: the frames are binary and hold 0x0D, 0x11 and 0x13, so no CR/NL
    // translation, no software or hardware flow control, no stripping.
    serial_line_raw(&t);
    t.c_iflag &= ~(tcflag_t)(INPCK | IUCLC | IMAXBEL);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 1;
    if (tcsetattr(u->fd, TCSANOW, &t) < 0)
        return htk_uart_fail(u, "tcsetattr");
    tcflush(u->fd, TCIOFLUSH);
    htk_log(LOG_INFO, "htk: UART init OK on %s", u->device);
    return 0;
}

static void *htk_rx_thread(void *arg)
{
    htk_uart *u = (htk_uart *)arg;
    htk_log(LOG_INFO, "htk: RX thread started on %s", u->device);
    uint8_t chunk[HTK_RX_READ_MAX];
    while (u->rx_running) {
        fd_set rd;
        FD_ZERO(&rd);
        FD_SET(u->fd, &rd);
        struct timeval tv = {0, HTK_RX_WAIT_MS * 1000};
        int n = select(u->fd + 1, &rd, nullptr, nullptr, &tv);
        if (n <= 0)
            continue;
        ssize_t got = read(u->fd, chunk, sizeof chunk);
        if (got > 0) {
            htk_parse(u, chunk, (size_t)got);
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            // A line that reports readable but yields nothing (hang-up) must not spin.
            usleep(HTK_RX_WAIT_MS * 1000);
        }
    }
    htk_log(LOG_INFO, "htk: RX thread stopped");
    return nullptr;
}

int htk_start(htk_uart *u)
{
    if (u->device[0] == '\0')
        snprintf(u->device, sizeof u->device, "%s", HTK_DEFAULT_DEVICE);
    if (u->speed == 0)
        u->speed = B115200;
    if (htk_uart_init(u) < 0) {
        htk_log(LOG_ERR, "htk: failed to init UART on %s", u->device);
        return -1;
    }
    int rc = pthread_mutex_init(&u->mutex, nullptr);
    if (rc != 0) {
        htk_log(LOG_ERR, "htk: pthread_mutex_init: %s", strerror(rc));
        close(u->fd);
        u->fd = -1;
        return -1;
    }
    u->status_valid = 0;
    u->gbc_valid = 0;
    u->fill = 0;
    u->rx_running = 1;
    rc = pthread_create(&u->rx_thread, nullptr, htk_rx_thread, u);
    if (rc != 0) {
        htk_log(LOG_ERR, "htk: pthread_create: %s", strerror(rc));
        u->rx_running = 0;
        pthread_mutex_destroy(&u->mutex);
        close(u->fd);
        u->fd = -1;
        return -1;
    }
    htk_log(LOG_INFO, "htk: started (device=%s)", u->device);
    return 0;
}

void htk_stop(htk_uart *u)
{
    u->rx_running = 0;
    pthread_join(u->rx_thread, nullptr);
    pthread_mutex_destroy(&u->mutex);
    close(u->fd);
    u->fd = -1;
    htk_log(LOG_INFO, "htk: stopped");
}

static int htk_write_frame(int fd, const uint8_t frame[16], const char *who)
{
    ssize_t n = write(fd, frame, 16);
    if (n != 16) {
        htk_log(LOG_ERR, "%s: write: %s", who, n < 0 ? strerror(errno) : "short write");
        return -1;
    }
    return 0;
}

int htk_send_command(int fd, uint8_t cmd)
{
    uint8_t frame[16];
    htk_build_command(cmd, frame);
    return htk_write_frame(fd, frame, "htk_send_command");
}

int htk_send_full_packet(int fd, uint8_t packet[16])
{
    htk_seal_packet(packet);
    return htk_write_frame(fd, packet, "htk_send_full_packet");
}

int htk_get_status(htk_uart *u, htk_status_t *out)
{
    if (!u || !out)
        return -1;
    pthread_mutex_lock(&u->mutex);
    int valid = u->status_valid;
    if (valid)
        *out = u->status;
    pthread_mutex_unlock(&u->mutex);
    return valid ? 0 : -1;
}

int htk_get_gbc(htk_uart *u, htk_gbc_t *out)
{
    if (!u || !out)
        return -1;
    pthread_mutex_lock(&u->mutex);
    int valid = u->gbc_valid;
    if (valid)
        *out = u->gbc;
    pthread_mutex_unlock(&u->mutex);
    return valid ? 0 : -1;
}
