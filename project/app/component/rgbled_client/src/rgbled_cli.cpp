// LED-daemon core call: one request on a fresh connection to /tmp/vq_rgbled.sock, with
// up to four connect attempts 80 ms apart while the daemon restarts; a send or receive
// failure is never retried, since the daemon may already have acted.
#include "rgbled_client.h"
#include "unix_client.h"

#include <cerrno>
#include <cstring>
#include <syslog.h>
#include <unistd.h>

static bool rgbled_retryable(int err)
{
    return err == EAGAIN || err == ETIMEDOUT || err == ECONNREFUSED || err == ENOENT;
}

// A connected socket with its time-outs set, or -1 after the attempts were used up.
static int rgbled_connect()
{
    int attempts = 0;
    int err = 0;
    while (attempts < RGBLED_CONNECT_ATTEMPTS) {
        if (attempts > 0)
            usleep(RGBLED_RETRY_PAUSE_MS * 1000);
        attempts++;
        int fd = unix_client_connect(RGBLED_SOCK_PATH, RGBLED_SEND_TIMEOUT_S, RGBLED_RECV_TIMEOUT_S, nullptr);
        if (fd >= 0)
            return fd;
        err = errno;
        if (!rgbled_retryable(err))
            break;
    }
    syslog(LOG_WARNING, "rgbled_cli: connect %s failed after %d attempts: %s (daemon stalled or down?)",
           RGBLED_SOCK_PATH, attempts, strerror(err));
    return -1;
}

int rgbled_cli(const rgbled_request_t *req, rgbled_response_t *reply)
{
    int fd = rgbled_connect();
    if (fd < 0)
        return -1;
    rgbled_response_t resp;
    unix_client_io_t io;
    if (unix_client_exchange(fd, req, sizeof *req, &resp, sizeof resp, &io) < 0) {
        if (!io.sent) {
            syslog(LOG_ERR, "rgbled_cli: send failed: %s", strerror(errno));
            return -1;
        }
        // The system error text; a short read (early close or time-out after part of
        // it) has none, and its text says so ("Success").
        const char *why = strerror(errno);
        syslog(LOG_ERR, "rgbled_cli: recv failed: got %zd want %zu (%s)", io.got, sizeof resp, why);
        return -1;
    }
    if (resp.result != 0)
        syslog(LOG_WARNING, "rgbled_cli: event=%u param=%d -> result=%d", req->event_type, req->param,
               resp.result);
    if (reply)
        *reply = resp;
    return resp.result;
}

void rgbled_request_fill(rgbled_request_t *req, uint32_t event_type, int32_t param)
{
    memset(req, 0, sizeof *req);
    req->magic = RGBLED_MAGIC;
    req->event_type = event_type;
    req->param = param;
}

int rgbled_cli_request(uint32_t event_type, int32_t param, rgbled_response_t *reply)
{
    rgbled_request_t req;
    rgbled_request_fill(&req, event_type, param);
    return rgbled_cli(&req, reply);
}
