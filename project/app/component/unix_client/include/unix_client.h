// Client side of a daemon's local stream socket: a fresh connection with send and receive
// time-outs, then one whole request and one whole reply. Results are 0 (or a descriptor)
// or -1 with errno kept; callers log the failure in their own words.
#pragma once
#include <cstddef>
#include <sys/types.h>

// How far one exchange got.
struct unix_client_io_t {
    bool sent; // the whole request went out
    ssize_t got; // bytes of the reply received; -1 when the receive failed or never ran
};

// A stream socket connected to path: its descriptor, or -1 with errno kept and
// *socket_failed (may be null) telling whether socket() itself failed.
int unix_client_connect(const char *path, int send_timeout_s, int recv_timeout_s, bool *socket_failed);
// Sends the request in one call (no SIGPIPE), receives the whole reply into a zeroed
// buffer and closes fd: 0 when both were whole, or -1 (errno kept, 0 for a short reply).
int unix_client_exchange(int fd, const void *req, size_t req_len, void *resp, size_t resp_len,
                         unix_client_io_t *io);
