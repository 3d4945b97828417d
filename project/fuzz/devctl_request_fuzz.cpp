// Device-control requests as the daemon receives them: one 88-byte record per
// connection, its magic checked, then handled with the K4X7 port not ready (every port
// event answers -1 at once). Every reply is 0 or -1 and its text ends inside its 64
// bytes. The board's sysfs nodes are memory files holding the record's reserved bytes
// (what a node read returns); the card format and the settings reset stand in here.
#include "devctl_daemon.h"
#include "fuzz_support.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

static struct {
    const uint8_t *node_text;
    size_t node_len;
} board;

int devctl_format_sdcard() { return -1; }
int devctl_reset_settings() { return 0; }

extern "C" int __real_open(const char *path, int flags, ...);
extern "C" int __wrap_open(const char *path, int flags, ...)
{
    if (strncmp(path, "/sys/", 5) == 0)
        return fuzz_memfd(board.node_text, board.node_len);
    va_list ap;
    va_start(ap, flags);
    int mode = va_arg(ap, int);
    va_end(ap);
    return __real_open(path, flags, mode);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size != sizeof(devctl_request_t))
        return 0; // a short record is refused before it is read
    devctl_request_t req;
    memcpy(&req, data, sizeof req);
    if (req.magic != DEVCTL_MAGIC)
        return 0;
    board.node_text = req.reserved;
    board.node_len = strnlen(reinterpret_cast<const char *>(req.reserved), sizeof req.reserved);
    devctl_response_t reply;
    memset(&reply, 0xA5, sizeof reply);
    devctl_handle(nullptr, req, reply);
    if (reply.result != 0 && reply.result != -1)
        abort();
    if (memchr(reply.msg, '\0', sizeof reply.msg) == nullptr)
        abort();
    return 0;
}
