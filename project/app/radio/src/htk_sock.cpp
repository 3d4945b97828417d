// Command socket of the head-tracker daemon: a unix stream server thread (200 ms
// waits) taking one command byte per connection and answering one byte, and the
// pending-command slot shared with the 100 ms loop.
#include "htk_sock.h"

#include "htk_frame.h"
#include "htk_log.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

static struct {
    std::mutex cmd_mutex; // guards pending; held by a pass of the loop
    uint8_t pending;
    htk_cmd_accepted_fn on_accepted;
    int listen_fd = -1;
    std::thread thread;
    std::atomic<bool> running{false};
    char path[sizeof(sockaddr_un::sun_path)];
} htk_sock;

int htk_cmd_offer(uint8_t cmd)
{
    if (cmd == 0)
        return -1;
    if (cmd > HTK_CMD_QUIT)
        return 1;
    std::lock_guard<std::mutex> hold(htk_sock.cmd_mutex);
    if (htk_sock.pending != 0)
        return 1;
    htk_sock.pending = cmd;
    if (htk_sock.on_accepted)
        htk_sock.on_accepted(cmd);
    return 0;
}

uint8_t htk_cmd_begin_pass(void)
{
    htk_sock.cmd_mutex.lock();
    uint8_t cmd = htk_sock.pending;
    htk_sock.pending = 0;
    return cmd;
}

void htk_cmd_end_pass(void) { htk_sock.cmd_mutex.unlock(); }

static void htk_sock_serve(int fd)
{
    struct timeval tv = {HTK_SOCK_CLIENT_TIMEOUT_S, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    uint8_t cmd;
    if (recv(fd, &cmd, 1, 0) != 1)
        return;
    int reply = htk_cmd_offer(cmd);
    if (reply < 0)
        return;
    uint8_t byte = (uint8_t)reply;
    send(fd, &byte, 1, MSG_NOSIGNAL);
    htk_log(LOG_INFO, "htk_daemon: sock cmd=0x%02X reply=%u", cmd, byte);
}

static void htk_sock_thread()
{
    htk_log(LOG_INFO, "htk_daemon: socket server on %s", htk_sock.path);
    while (htk_sock.running) {
        fd_set rd;
        FD_ZERO(&rd);
        FD_SET(htk_sock.listen_fd, &rd);
        struct timeval tv = {0, HTK_SOCK_WAIT_MS * 1000};
        if (select(htk_sock.listen_fd + 1, &rd, nullptr, nullptr, &tv) <= 0)
            continue;
        int fd = accept4(htk_sock.listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        htk_sock_serve(fd);
        close(fd);
    }
}

static int htk_sock_fail(const char *what)
{
    const char *err = strerror(errno);
    fprintf(stderr, "htk_daemon: %s: %s\n", what, err);
    htk_log(LOG_ERR, "htk_daemon: %s: %s", what, err);
    if (htk_sock.listen_fd >= 0)
        close(htk_sock.listen_fd);
    htk_sock.listen_fd = -1;
    return -1;
}

int htk_sock_start(const char *path, htk_cmd_accepted_fn on_accepted)
{
    htk_sock.on_accepted = on_accepted;
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return htk_sock_fail("bind");
    }
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path);
    snprintf(htk_sock.path, sizeof htk_sock.path, "%s", path);
    unlink(path);
    htk_sock.listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (htk_sock.listen_fd < 0)
        return htk_sock_fail("socket");
    if (bind(htk_sock.listen_fd, (struct sockaddr *)&addr, sizeof addr) < 0)
        return htk_sock_fail("bind");
    if (listen(htk_sock.listen_fd, HTK_SOCK_BACKLOG) < 0)
        return htk_sock_fail("listen");
    htk_sock.running = true;
    try {
        htk_sock.thread = std::thread(htk_sock_thread);
    } catch (const std::system_error &e) {
        htk_sock.running = false;
        errno = e.code().value();
        return htk_sock_fail("pthread_create");
    }
    return 0;
}

void htk_sock_stop(void)
{
    htk_sock.running = false;
    if (htk_sock.thread.joinable())
        htk_sock.thread.join();
    if (htk_sock.listen_fd >= 0) {
        close(htk_sock.listen_fd);
        htk_sock.listen_fd = -1;
        unlink(htk_sock.path);
    }
}
