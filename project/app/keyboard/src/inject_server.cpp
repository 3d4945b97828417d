// TCP inject server: accept thread, one thread per connection that assembles
// lines, answers them and may hand its socket over to the subscriber table.
// At stop every live connection is shut down and its thread joined.
#include "inject_server.h"
#include "inject_protocol.h"
#include "keyboard.h"
#include "keyboard_log.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <netinet/in.h>
#include <new>
#include <string>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#define INJECT_BACKLOG 4
#define INJECT_RECV_SIZE 256
#define INJECT_REPLY_MAX 256
#define INJECT_ACCEPT_ERROR_PAUSE_MS 100

struct inject_conn_t {
    int fd;                        // -1 once closed or handed over
    std::thread thread;
    std::atomic<bool> done{false}; // the thread has finished
};

struct inject_server_t {
    int listen_fd = -1;
    std::string bind_addr;
    int port = 0;
    std::atomic<bool> run{false};
    std::thread accept_thread;
    ipc_server_t *ipc = nullptr;
    std::mutex conn_mu;            // guards conns and each conn's fd
    std::list<inject_conn_t> conns;
};

static const inject_ops_t inject_daemon_ops = {vq_keyboard_inject_action, vq_keyboard_inject_state};

static void inject_send(int fd, const std::string &reply)
{
    size_t n = reply.size() < INJECT_REPLY_MAX ? reply.size() : INJECT_REPLY_MAX;
    send(fd, reply.data(), n, MSG_NOSIGNAL);
}

// SUBSCRIBE: true when the socket now belongs to the subscriber table.
static bool inject_subscribe(inject_server_t *s, inject_conn_t *c)
{
    if (!s->ipc) {
        inject_send(c->fd, INJECT_REPLY_NO_IPC);
        return false;
    }
    std::lock_guard<std::mutex> lock(s->conn_mu);
    if (ipc_add_client(s->ipc, c->fd, INJECT_REPLY_SUBSCRIBED) < 0) {
        inject_send(c->fd, INJECT_REPLY_SUBSCRIBE_FAILED);
        return false;
    }
    kb_log(LOG_INFO, "[INJECT-CMD] SUBSCRIBE: fd=%d added to IPC clients", c->fd);
    c->fd = -1;
    return true;
}

static void inject_client_loop(inject_server_t *s, inject_conn_t *c)
{
    inject_line_t line = {};
    char buf[INJECT_RECV_SIZE];
    bool handed_over = false;
    while (s->run && !handed_over) {
        ssize_t n = recv(c->fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n && !handed_over; i++) {
            inject_feed_result_t fed = inject_line_feed(&line, buf[i]);
            if (fed == INJECT_FEED_TOO_LONG) {
                inject_send(c->fd, INJECT_REPLY_TOO_LONG);
                continue;
            }
            if (fed != INJECT_FEED_LINE)
                continue;
            std::string reply;
            inject_outcome_t outcome = inject_handle_line(line.buf, &inject_daemon_ops, reply);
            line.len = 0;
            if (outcome == INJECT_REPLY)
                inject_send(c->fd, reply);
            else if (outcome == INJECT_SUBSCRIBE)
                handed_over = inject_subscribe(s, c);
        }
    }
    std::lock_guard<std::mutex> lock(s->conn_mu);
    if (c->fd >= 0)
        close(c->fd);
    c->fd = -1;
    c->done = true;
}

// Joins and forgets connections whose thread has finished. Caller holds conn_mu.
static void inject_reap(inject_server_t *s)
{
    for (auto it = s->conns.begin(); it != s->conns.end();) {
        if (it->done) {
            it->thread.join();
            it = s->conns.erase(it);
        } else {
            ++it;
        }
    }
}

static void inject_accept_loop(inject_server_t *s)
{
    while (s->run) {
        int fd = accept4(s->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (!s->run)
                break;
            kb_log_errno("vq_keyboard inject accept");
            std::this_thread::sleep_for(std::chrono::milliseconds(INJECT_ACCEPT_ERROR_PAUSE_MS));
            continue;
        }
        std::lock_guard<std::mutex> lock(s->conn_mu);
        inject_reap(s);
        if (!s->run) {
            close(fd);
            break;
        }
        s->conns.emplace_back();
        inject_conn_t *c = &s->conns.back();
        c->fd = fd;
        try {
            c->thread = std::thread(inject_client_loop, s, c);
        } catch (const std::system_error &e) {
            errno = e.code().value();
            kb_log_errno("vq_keyboard inject client thread");
            close(fd);
            s->conns.pop_back();
        }
    }
}

static bool inject_is_loopback(const struct in_addr &a) { return (ntohl(a.s_addr) >> 24) == 127; }

inject_server_t *inject_server_create(const char *bind_addr, int port, ipc_server_t *ipc)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        kb_log_errno("socket");
        return nullptr;
    }
    int one = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0) {
        kb_log_errno("setsockopt");
        close(fd);
        return nullptr;
    }
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    if (inet_pton(AF_INET, bind_addr, &addr.sin_addr) != 1) {
        if (vq_keyboard_variant()->lite)
            kb_log(LOG_ERR, "vq_keyboard inject: invalid bind address: %s", bind_addr);
        else
            kb_log(LOG_ERR, "inject: invalid bind address: %s", bind_addr);
        close(fd);
        return nullptr;
    }
    if (port < 1 || port > 65535) {
        kb_log(LOG_ERR, "inject: invalid port: %d", port);
        close(fd);
        return nullptr;
    }
    if (!inject_is_loopback(addr.sin_addr))
        kb_log(LOG_WARNING, "inject: %s is not a loopback address: anyone who reaches it can inject keys",
               bind_addr);
    addr.sin_port = htons((uint16_t)port);
    const char *failed = nullptr;
    if (bind(fd, (struct sockaddr *)&addr, sizeof addr) < 0)
        failed = "bind";
    else if (listen(fd, INJECT_BACKLOG) < 0)
        failed = "listen";
    if (failed) {
        kb_log_errno(failed);
        close(fd);
        return nullptr;
    }
    inject_server_t *s = new (std::nothrow) inject_server_t;
    if (!s) {
        close(fd);
        return nullptr;
    }
    s->listen_fd = fd;
    s->bind_addr = std::string(bind_addr).substr(0, INJECT_BIND_MAX);
    s->port = port;
    s->ipc = ipc;
    s->run = true;
    try {
        s->accept_thread = std::thread(inject_accept_loop, s);
    } catch (const std::system_error &e) {
        errno = e.code().value();
        kb_log_errno("pthread_create");
        close(fd);
        delete s;
        return nullptr;
    }
    kb_log(LOG_INFO, "Keyboard inject server started: %s:%d", s->bind_addr.c_str(), port);
    return s;
}

void inject_server_destroy(inject_server_t *s)
{
    if (!s)
        return;
    s->run = false;
    shutdown(s->listen_fd, SHUT_RDWR);
    if (s->accept_thread.joinable())
        s->accept_thread.join();
    close(s->listen_fd);
    {
        std::lock_guard<std::mutex> lock(s->conn_mu);
        for (inject_conn_t &c : s->conns)
            if (c.fd >= 0)
                shutdown(c.fd, SHUT_RDWR);
    }
    // The threads close their own sockets; no lock is held while they finish.
    for (inject_conn_t &c : s->conns)
        if (c.thread.joinable())
            c.thread.join();
    delete s;
    kb_log(LOG_INFO, "Keyboard inject server stopped");
}
