// Unix-socket key-event server: accept thread (1 s select), subscriber table
// under one mutex, broadcast of 44-byte records, clean-up of closed subscribers.
#include "keyboard_ipc.h"
#include "keyboard_log.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#define IPC_BACKLOG 8
#define IPC_SELECT_TIMEOUT_MS 1000
#define IPC_HEARTBEAT_PASSES 30
#define IPC_ERROR_PAUSE_MS 100
#define IPC_DISCARD_READS 16 // reads of 256 bytes per subscriber and check, at most

struct ipc_server_t {
    int listen_fd = -1;
    int clients[IPC_MAX_CLIENTS];
    bool ended[IPC_MAX_CLIENTS] = {};       // the subscriber's input has ended (half or fully closed)
    bool tcp[IPC_MAX_CLIENTS] = {};         // a TCP connection handed over by SUBSCRIBE, else a unix client
    unsigned long placed[IPC_MAX_CLIENTS] = {}; // when each slot was taken, in placements
    unsigned long placements = 0;
    int count = 0;
    std::mutex mu;
    std::atomic<bool> run{false};
    std::thread accept_thread;
};

static int ipc_set_nonblocking(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    return flags < 0 ? -1 : fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

static void ipc_drop_slot(ipc_server_t *s, int i)
{
    close(s->clients[i]);
    s->clients[i] = -1;
    s->ended[i] = false;
    s->count--;
}

static int ipc_first_empty_slot(ipc_server_t *s)
{
    for (int i = 0; i < IPC_MAX_CLIENTS; i++)
        if (s->clients[i] < 0)
            return i;
    return -1;
}

// Takes a slot for fd; caller holds the mutex and found the slot empty.
static void ipc_place(ipc_server_t *s, int slot, int fd, bool tcp)
{
    s->clients[slot] = fd;
    s->ended[slot] = false;
    s->tcp[slot] = tcp;
    s->placed[slot] = ++s->placements;
    s->count++;
}

// Frees the slots of subscribers whose peer has closed (hang-up, error or a reset).
// An end of input alone keeps the slot: a reader that shut down only its write
// side (nc, socat at the end of their input) still reads. A TCP peer that closed
// entirely looks the same until the next record draws its reset, so when a new
// subscriber finds the table full (need_room), the newest TCP slot whose input has
// ended makes room: clients that subscribe and close again with no key between
// (the menu around each playback) cannot lock others out, and a long-lived
// half-closed reader keeps its slot. A unix peer that closed shows a hang-up and is
// freed above, so an ended unix slot is always a half-closed reader: it is never
// taken. What a subscriber sent is read and discarded, so the check never sees
// stale bytes. Caller holds the mutex.
static void ipc_drop_gone(ipc_server_t *s, bool need_room = false)
{
    for (int i = 0; i < IPC_MAX_CLIENTS; i++) {
        if (s->clients[i] < 0)
            continue;
        struct pollfd p = {s->clients[i], POLLIN, 0};
        if (poll(&p, 1, 0) <= 0)
            continue;
        bool gone = (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        if (!gone && (p.revents & POLLIN)) {
            char discard[256];
            ssize_t n;
            int reads = 0;
            while ((n = recv(s->clients[i], discard, sizeof discard, MSG_DONTWAIT)) > 0 &&
                   ++reads < IPC_DISCARD_READS) {
            }
            if (n == 0)
                s->ended[i] = true;
            gone = n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
        }
        if (!gone)
            continue;
        kb_log(LOG_INFO, "[IPC-ACCEPT] client fd=%d gone, slot freed", s->clients[i]);
        ipc_drop_slot(s, i);
    }
    if (!need_room || s->count < IPC_MAX_CLIENTS)
        return;
    int newest = -1;
    for (int i = 0; i < IPC_MAX_CLIENTS; i++)
        if (s->clients[i] >= 0 && s->tcp[i] && s->ended[i] && (newest < 0 || s->placed[i] > s->placed[newest]))
            newest = i;
    if (newest >= 0) {
        kb_log(LOG_INFO, "[IPC-ACCEPT] client fd=%d ended its input, slot freed for a new subscriber",
               s->clients[newest]);
        ipc_drop_slot(s, newest);
    }
}

// Accepts every waiting connection; caller holds the mutex. Returns how many were placed.
static int ipc_accept_pending(ipc_server_t *s)
{
    int placed = 0;
    for (;;) {
        int fd = accept4(s->listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return placed;
        if (s->count >= IPC_MAX_CLIENTS)
            ipc_drop_gone(s, true);
        if (s->count >= IPC_MAX_CLIENTS) {
            close(fd);
            kb_log(LOG_WARNING, "[IPC-ACCEPT] rejected (max %d reached)", IPC_MAX_CLIENTS);
            continue;
        }
        int slot = ipc_first_empty_slot(s);
        if (slot < 0) {
            close(fd);
            kb_log(LOG_WARNING, "[IPC-ACCEPT] no empty slot (count=%d)", s->count);
            continue;
        }
        ipc_place(s, slot, fd, false);
        placed++;
        kb_log(LOG_INFO, "[IPC-ACCEPT] client connected (fd=%d, total=%d)", fd, s->count);
    }
}

static void ipc_accept_loop(ipc_server_t *s)
{
    kb_log(LOG_INFO, "[IPC-ACCEPT] thread started, server_fd=%d", s->listen_fd);
    int loop = 0;
    while (s->run) {
        loop++;
        fd_set rfds;
        FD_ZERO(&rfds);
        FD_SET(s->listen_fd, &rfds);
        struct timeval tv = {IPC_SELECT_TIMEOUT_MS / 1000, 0};
        int r = select(s->listen_fd + 1, &rfds, nullptr, nullptr, &tv);
        if (r > 0) {
            std::lock_guard<std::mutex> lock(s->mu);
            if (ipc_accept_pending(s) == 0)
                kb_log(LOG_DEBUG, "[IPC-ACCEPT] select returned %d but accept got nothing", r);
        } else if (r == 0) {
            std::lock_guard<std::mutex> lock(s->mu);
            ipc_drop_gone(s);
            if (loop % IPC_HEARTBEAT_PASSES == 0)
                kb_log(LOG_DEBUG, "[IPC-ACCEPT] heartbeat: loop=%d, clients=%d, server_fd=%d", loop,
                       s->count, s->listen_fd);
        } else if (errno != EINTR) {
            kb_log(LOG_ERR, "[IPC-ACCEPT] select error: %s (server_fd=%d, loop=%d)", strerror(errno),
                   s->listen_fd, loop);
            std::this_thread::sleep_for(std::chrono::milliseconds(IPC_ERROR_PAUSE_MS));
        }
    }
    kb_log(LOG_INFO, "[IPC-ACCEPT] thread exiting");
}

ipc_server_t *ipc_server_create()
{
    ipc_server_t *s = new (std::nothrow) ipc_server_t;
    if (!s)
        return nullptr;
    for (int &fd : s->clients)
        fd = -1;
    unlink(VQ_KEYBOARD_SOCK);
    s->listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s->listen_fd < 0) {
        kb_log_errno("socket");
        delete s;
        return nullptr;
    }
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, VQ_KEYBOARD_SOCK, sizeof addr.sun_path - 1);
    const char *failed = nullptr;
    if (bind(s->listen_fd, (struct sockaddr *)&addr, sizeof addr) < 0)
        failed = "bind";
    else if (listen(s->listen_fd, IPC_BACKLOG) < 0)
        failed = "listen";
    if (!failed) {
        s->run = true;
        try {
            s->accept_thread = std::thread(ipc_accept_loop, s);
        } catch (const std::system_error &e) {
            errno = e.code().value();
            failed = "pthread_create";
        }
    }
    if (failed) {
        kb_log_errno(failed);
        close(s->listen_fd);
        if (strcmp(failed, "bind") != 0)
            unlink(VQ_KEYBOARD_SOCK);
        delete s;
        return nullptr;
    }
    kb_log(LOG_INFO, "Keyboard IPC server started: %s", VQ_KEYBOARD_SOCK);
    return s;
}

int ipc_add_client(ipc_server_t *s, int fd, const char *greeting)
{
    if (!s || fd < 0)
        return -1;
    std::lock_guard<std::mutex> lock(s->mu);
    if (s->count >= IPC_MAX_CLIENTS)
        ipc_drop_gone(s, true);
    int slot = s->count >= IPC_MAX_CLIENTS ? -1 : ipc_first_empty_slot(s);
    if (slot < 0) {
        kb_log(LOG_WARNING, "[IPC-ADD] failed to add fd=%d (full or no slot)", fd);
        return -1;
    }
    if (greeting)
        send(fd, greeting, strlen(greeting), MSG_NOSIGNAL | MSG_DONTWAIT);
    ipc_set_nonblocking(fd);
    ipc_place(s, slot, fd, true);
    kb_log(LOG_INFO, "[IPC-ADD] external fd=%d added (total=%d)", fd, s->count);
    return 0;
}

int ipc_broadcast(ipc_server_t *s, const keyboard_event_t *ev)
{
    if (!s || !ev)
        return -1;
    int kept = 0;
    {
        std::lock_guard<std::mutex> lock(s->mu);
        ipc_accept_pending(s);
        kb_log(LOG_DEBUG, "[IPC-BCAST] key=%s(%d) state=%d type=%d dur=%ldms -> %d clients", ev->key_name,
               ev->key_id, ev->state, ev->press_type, (long)ev->duration, s->count);
        for (int i = 0; i < IPC_MAX_CLIENTS; i++) {
            int fd = s->clients[i];
            if (fd < 0)
                continue;
            ssize_t n = send(fd, ev, sizeof *ev, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n == (ssize_t)sizeof *ev) {
                kb_log(LOG_DEBUG, "[IPC-BCAST] sent %zd bytes to client fd=%d OK", n, fd);
                kept++;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                kb_log(LOG_DEBUG, "[IPC-BCAST] client fd=%d buffer full, skipped", fd);
                kept++;
            } else {
                int err = n < 0 ? errno : 0;
                kb_log(LOG_WARNING, "[IPC-BCAST] client fd=%d send failed: n=%zd errno=%d(%s)", fd, n, err,
                       strerror(err));
                ipc_drop_slot(s, i);
            }
        }
    }
    kb_log(LOG_DEBUG, "[IPC-BCAST] broadcast done, sent to %d clients", kept);
    return kept;
}

void ipc_server_destroy(ipc_server_t *s)
{
    if (!s)
        return;
    s->run = false;
    shutdown(s->listen_fd, SHUT_RDWR); // wakes the accept thread's select at once
    if (s->accept_thread.joinable())
        s->accept_thread.join();
    {
        std::lock_guard<std::mutex> lock(s->mu);
        for (int i = 0; i < IPC_MAX_CLIENTS; i++)
            if (s->clients[i] >= 0)
                ipc_drop_slot(s, i);
    }
    close(s->listen_fd);
    unlink(VQ_KEYBOARD_SOCK);
    delete s;
    kb_log(LOG_INFO, "Keyboard IPC server stopped");
}
