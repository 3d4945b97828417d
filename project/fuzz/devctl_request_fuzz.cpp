// Device-control requests as the daemon receives them: one 88-byte record per
// connection, its magic checked, then handled with the K4X7 port not ready (every port
// event answers -1 at once). Every reply is 0 or -1 and its text fits its 64 bytes.
// The card format and the settings reset stand in for the real ones here.
#include "devctl_daemon.h"

#include <cstdlib>
#include <cstring>

int devctl_format_sdcard() { return -1; }
int devctl_reset_settings() { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size != sizeof(devctl_request_t))
        return 0; // a short record is refused before it is read
    devctl_request_t req;
    memcpy(&req, data, sizeof req);
    if (req.magic != DEVCTL_MAGIC)
        return 0;
    devctl_response_t reply;
    memset(&reply, 0xA5, sizeof reply);
    devctl_handle(nullptr, req, reply);
    if (reply.result != 0 && reply.result != -1)
        abort();
    // Replies that begin with text end it inside msg.
    if (memchr(reply.msg, '\0', sizeof reply.msg) == nullptr)
        abort();
    return 0;
}
