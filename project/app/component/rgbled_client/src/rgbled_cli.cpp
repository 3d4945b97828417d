// LED-daemon core call: one request on a fresh connection to /tmp/vq_rgbled.sock, with
// up to four connect attempts 80 ms apart while the daemon restarts; a send or receive
// failure is never retried, since the daemon may already have acted.
#include "rgbled_client.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

static void rgbled_set_timeout(int fd, int option, int seconds)
{
    struct timeval tv = {seconds, 0};
    setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

static bool rgbled_retryable(int err)
{
    return err == EAGAIN || err == ETIMEDOUT || err == ECONNREFUSED || err == ENOENT;
}

// A connected socket with its time-outs set, or -1 after the attempts were used up.
static int rgbled_connect()
{
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, RGBLED_SOCK_PATH, sizeof addr.sun_path - 1);
    int attempts = 0;
    int err = 0;
    while (attempts < RGBLED_CONNECT_ATTEMPTS) {
        if (attempts > 0)
            usleep(RGBLED_RETRY_PAUSE_MS * 1000);
        attempts++;
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0) {
            rgbled_set_timeout(fd, SO_SNDTIMEO, RGBLED_SEND_TIMEOUT_S);
            rgbled_set_timeout(fd, SO_RCVTIMEO, RGBLED_RECV_TIMEOUT_S);
            if (connect(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) == 0)
                return fd;
        }
        err = errno;
        if (fd >= 0)
            close(fd);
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
    ssize_t sent = send(fd, req, sizeof *req, MSG_NOSIGNAL);
    if (sent != static_cast<ssize_t>(sizeof *req)) {
        syslog(LOG_ERR, "rgbled_cli: send failed: %s", strerror(errno));
        close(fd);
        return -1;
    }
    rgbled_response_t resp;
    memset(&resp, 0, sizeof resp);
    ssize_t got = recv(fd, &resp, sizeof resp, MSG_WAITALL);
    int recv_errno = errno;
    close(fd);
    if (got != static_cast<ssize_t>(sizeof resp)) {
        // A short read (early close or time-out after part of it) sets no errno.
        const char *why = got < 0 ? strerror(recv_errno) : "short reply";
        syslog(LOG_ERR, "rgbled_cli: recv failed: got %zd want %zu (%s)", got, sizeof resp, why);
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
