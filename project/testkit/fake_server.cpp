// Fake daemon for client tests: accepts on a unix stream socket, records each raw
// request and answers the way the test chose (full, short, silent, close).
#include "fake_server.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// Reads up to n bytes until the peer closes or the server is woken; the count read.
static size_t fake_read_request(int fd, int wake_fd, std::string &out, size_t n)
{
    out.assign(n, '\0');
    size_t got = 0;
    while (got < n) {
        struct pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        if (fds[1].revents)
            break;
        if (!fds[0].revents)
            continue;
        ssize_t r = recv(fd, &out[got], n - got, 0);
        if (r <= 0)
            break;
        got += static_cast<size_t>(r);
    }
    out.resize(got);
    return got;
}

// Holds a silent connection open until the client closes it or the server stops.
static void fake_hold_open(int fd, int wake_fd)
{
    char sink[64];
    for (;;) {
        struct pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
        if (fds[0].revents && recv(fd, sink, sizeof sink, 0) <= 0)
            return;
    }
}

static void fake_serve(fake_server_t *srv)
{
    for (;;) {
        struct pollfd fds[2] = {{srv->listen_fd, POLLIN, 0}, {srv->wake_fd[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        int fd = accept4(srv->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::string request;
        fake_read_request(fd, srv->wake_fd[0], request, srv->request_size);
        fake_reply_t reply;
        {
            std::lock_guard<std::mutex> g(srv->lock);
            srv->connections++;
            srv->requests.push_back(request);
            if (srv->queued.empty()) {
                reply = srv->reply;
            } else {
                reply = srv->queued.front();
                srv->queued.pop_front();
            }
        }
        if (reply.mode == FAKE_REPLY_FULL)
            send(fd, reply.bytes.data(), reply.bytes.size(), MSG_NOSIGNAL);
        else if (reply.mode == FAKE_REPLY_SHORT)
            send(fd, reply.bytes.data(), std::min(reply.short_len, reply.bytes.size()), MSG_NOSIGNAL);
        else if (reply.mode == FAKE_REPLY_SILENT)
            fake_hold_open(fd, srv->wake_fd[0]);
        close(fd);
        {
            std::lock_guard<std::mutex> g(srv->lock);
            srv->served++;
            srv->changed.notify_all();
        }
    }
}

int fake_server_start(fake_server_t *srv, const std::string &path, size_t request_size)
{
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return -1;
    memcpy(addr.sun_path, path.c_str(), path.size());
    unlink(path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (bind(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0 ||
        pipe2(srv->wake_fd, O_CLOEXEC) != 0) {
        close(fd);
        return -1;
    }
    srv->path = path;
    srv->request_size = request_size;
    srv->listen_fd = fd;
    srv->thread = std::thread(fake_serve, srv);
    return 0;
}

void fake_server_stop(fake_server_t *srv)
{
    if (srv->listen_fd < 0)
        return;
    char c = 1;
    if (write(srv->wake_fd[1], &c, 1) != 1)
        return;
    srv->thread.join();
    close(srv->listen_fd);
    close(srv->wake_fd[0]);
    close(srv->wake_fd[1]);
    srv->listen_fd = -1;
    unlink(srv->path.c_str());
}

static fake_reply_t fake_reply(const void *bytes, size_t n, int mode, size_t short_len)
{
    fake_reply_t r;
    r.bytes.assign(static_cast<const char *>(bytes), n);
    r.mode = mode;
    r.short_len = short_len;
    return r;
}

void fake_server_set_reply(fake_server_t *srv, const void *bytes, size_t n, int mode, size_t short_len)
{
    std::lock_guard<std::mutex> g(srv->lock);
    srv->reply = fake_reply(bytes, n, mode, short_len);
}

void fake_server_queue_reply(fake_server_t *srv, const void *bytes, size_t n, int mode, size_t short_len)
{
    std::lock_guard<std::mutex> g(srv->lock);
    srv->queued.push_back(fake_reply(bytes, n, mode, short_len));
}

int fake_server_connections(fake_server_t *srv)
{
    std::lock_guard<std::mutex> g(srv->lock);
    return srv->connections;
}

std::vector<std::string> fake_server_requests(fake_server_t *srv)
{
    std::lock_guard<std::mutex> g(srv->lock);
    return srv->requests;
}

bool fake_server_wait_served(fake_server_t *srv, int n, int timeout_ms)
{
    std::unique_lock<std::mutex> g(srv->lock);
    return srv->changed.wait_for(g, std::chrono::milliseconds(timeout_ms),
                                 [&] { return srv->served >= n; });
}
