// Client side of a daemon's local stream socket: the socket, its time-outs, the connect,
// and the single send and waiting receive of one exchange.
#include "unix_client.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

static void unix_client_set_timeout(int fd, int option, int seconds)
{
    struct timeval tv = {seconds, 0};
    setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

int unix_client_connect(const char *path, int send_timeout_s, int recv_timeout_s, bool *socket_failed)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_failed)
        *socket_failed = fd < 0;
    if (fd < 0)
        return -1;
    unix_client_set_timeout(fd, SO_SNDTIMEO, send_timeout_s);
    unix_client_set_timeout(fd, SO_RCVTIMEO, recv_timeout_s);
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
    if (connect(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) == 0)
        return fd;
    int err = errno;
    close(fd);
    errno = err;
    return -1;
}

int unix_client_exchange(int fd, const void *req, size_t req_len, void *resp, size_t resp_len,
                         unix_client_io_t *io)
{
    io->got = -1;
    ssize_t sent = send(fd, req, req_len, MSG_NOSIGNAL);
    io->sent = sent == static_cast<ssize_t>(req_len);
    int err = errno;
    if (io->sent) {
        memset(resp, 0, resp_len);
        io->got = recv(fd, resp, resp_len, MSG_WAITALL);
        err = io->got < 0 ? errno : 0;
    }
    close(fd);
    errno = err;
    return io->sent && io->got == static_cast<ssize_t>(resp_len) ? 0 : -1;
}
