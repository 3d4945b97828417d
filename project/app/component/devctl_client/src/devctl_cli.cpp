// Device-control core call: one request, one fresh connection to /tmp/vq_devctl.sock,
// send and receive time-outs, whole-record size checks. Nothing is kept between calls
// and a failed request is never repeated.
#include "devctl_client.h"
#include "unix_client.h"

#include <cerrno>
#include <cstring>
#include <syslog.h>

void devctl_request_fill(devctl_request_t *req, uint32_t event_type, int32_t param_int)
{
    memset(req, 0, sizeof *req);
    req->magic = DEVCTL_MAGIC;
    req->event_type = event_type;
    req->param_int = param_int;
}

int devctl_cli(uint32_t event_type, int32_t param_int, devctl_response_t *reply)
{
    bool socket_failed = false;
    int fd = unix_client_connect(DEVCTL_SOCK_PATH, DEVCTL_SEND_TIMEOUT_S, DEVCTL_RECV_TIMEOUT_S, &socket_failed);
    if (fd < 0) {
        if (socket_failed)
            syslog(LOG_ERR, "devctl_cli: socket() failed: %s", strerror(errno));
        else
            syslog(LOG_ERR, "devctl_cli: connect to %s failed: %s", DEVCTL_SOCK_PATH, strerror(errno));
        return -1;
    }

    devctl_request_t req;
    devctl_request_fill(&req, event_type, param_int);
    devctl_response_t resp;
    unix_client_io_t io;
    if (unix_client_exchange(fd, &req, sizeof req, &resp, sizeof resp, &io) < 0) {
        if (!io.sent) {
            syslog(LOG_ERR, "devctl_cli: send failed: %s", strerror(errno));
            return -1;
        }
        // The system error text; a short read (early close or time-out after part of
        // it) has none, and its text says so ("Success").
        const char *why = strerror(errno);
        syslog(LOG_ERR, "devctl_cli: recv failed: got %zd expected %zu (%s)", io.got, sizeof resp, why);
        return -1;
    }
    if (resp.result != 0)
        syslog(LOG_WARNING, "devctl_cli: event=%u param=%d -> result=%d msg=%.*s", event_type,
               param_int, resp.result, DEVCTL_MSG_SIZE, resp.msg);
    if (reply)
        *reply = resp;
    return resp.result;
}
