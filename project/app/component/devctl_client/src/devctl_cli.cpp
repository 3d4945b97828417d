// Device-control core call: one request, one fresh connection to /tmp/vq_devctl.sock,
// send and receive time-outs, whole-record size checks. Nothing is kept between calls
// and a failed request is never repeated.
#include "devctl_client.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

void devctl_request_fill(devctl_request_t *req, uint32_t event_type, int32_t param_int)
{
    memset(req, 0, sizeof *req);
    req->magic = DEVCTL_MAGIC;
    req->event_type = event_type;
    req->param_int = param_int;
}

static void devctl_set_timeout(int fd, int option, int seconds)
{
    struct timeval tv = {seconds, 0};
    setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

int devctl_cli(uint32_t event_type, int32_t param_int, devctl_response_t *reply)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        syslog(LOG_ERR, "devctl_cli: socket() failed: %s", strerror(errno));
        return -1;
    }
    devctl_set_timeout(fd, SO_SNDTIMEO, DEVCTL_SEND_TIMEOUT_S);
    devctl_set_timeout(fd, SO_RCVTIMEO, DEVCTL_RECV_TIMEOUT_S);

    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, DEVCTL_SOCK_PATH, sizeof addr.sun_path - 1);
    if (connect(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) != 0) {
        syslog(LOG_ERR, "devctl_cli: connect to %s failed: %s", DEVCTL_SOCK_PATH, strerror(errno));
        close(fd);
        return -1;
    }

    devctl_request_t req;
    devctl_request_fill(&req, event_type, param_int);
    ssize_t sent = send(fd, &req, sizeof req, MSG_NOSIGNAL);
    if (sent != static_cast<ssize_t>(sizeof req)) {
        syslog(LOG_ERR, "devctl_cli: send failed: %s", strerror(errno));
        close(fd);
        return -1;
    }

    devctl_response_t resp;
    memset(&resp, 0, sizeof resp);
    ssize_t got = recv(fd, &resp, sizeof resp, MSG_WAITALL);
    int recv_errno = errno;
    close(fd);
    if (got != static_cast<ssize_t>(sizeof resp)) {
        // A short read (early close or time-out after part of it) sets no errno.
        const char *why = got < 0 ? strerror(recv_errno) : "short reply";
        syslog(LOG_ERR, "devctl_cli: recv failed: got %zd expected %zu (%s)", got, sizeof resp, why);
        return -1;
    }
    if (resp.result != 0)
        syslog(LOG_WARNING, "devctl_cli: event=%u param=%d -> result=%d msg=%.*s", event_type,
               param_int, resp.result, DEVCTL_MSG_SIZE, resp.msg);
    if (reply)
        *reply = resp;
    return resp.result;
}
