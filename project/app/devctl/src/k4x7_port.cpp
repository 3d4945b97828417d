// Opening and closing the K4X7 port: the device opened with its retries, the line
// configured, one mutex per port.
#include "k4x7.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

static int k4x7_open_line(const char *path)
{
    int err = 0;
    for (int attempt = 1; attempt <= K4X7_OPEN_ATTEMPTS; attempt++) {
        int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            syslog(LOG_INFO, "[K4X7] opened %s (attempt %d)", path, attempt);
            int flags = fcntl(fd, F_GETFL);
            if (flags >= 0)
                fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            return fd;
        }
        err = errno;
        syslog(LOG_WARNING, "[K4X7] open %s failed (attempt %d/%d): %s", path, attempt, K4X7_OPEN_ATTEMPTS,
               strerror(err));
        usleep(K4X7_OPEN_RETRY_MS * 1000);
    }
    syslog(LOG_ERR, "[K4X7] open %s failed after %d retries: %s", path, K4X7_OPEN_ATTEMPTS, strerror(err));
    return -1;
}

int k4x7_open(k4x7_port_t *port, const char *path, int baud)
{
    if (!port || !path)
        return -1;
    memset(port, 0, sizeof *port);
    port->fd = -1;
    port->baud = baud;
    // A longer path would be cut to another device's name: refuse it.
    size_t len = strlen(path);
    if (len >= sizeof port->path) {
        syslog(LOG_ERR, "k4x7_open: failed to open %s", path);
        return -1;
    }
    memcpy(port->path, path, len + 1);
    port->fd = k4x7_open_line(path);
    if (port->fd < 0) {
        syslog(LOG_ERR, "k4x7_open: failed to open %s", path);
        return -1;
    }
    if (k4x7_line_setup(port->fd, path, baud) < 0) {
        close(port->fd);
        port->fd = -1;
        return -1;
    }
    int rc = pthread_mutex_init(&port->lock, nullptr);
    if (rc != 0) {
        syslog(LOG_ERR, "[K4X7] pthread_mutex_init failed: %s", strerror(rc));
        close(port->fd);
        port->fd = -1;
        return -1;
    }
    syslog(LOG_INFO, "[K4X7] opened %s (baud=%d)", path, baud);
    return 0;
}

void k4x7_close(k4x7_port_t *port)
{
    if (!port)
        return;
    pthread_mutex_destroy(&port->lock);
    // Descriptor 0 is an open line too.
    if (port->fd >= 0)
        close(port->fd);
    port->fd = -1;
    syslog(LOG_INFO, "[K4X7] closed");
}
