// vq_devctl: the device-control daemon. Owns the K4X7 serial port and the board's
// switches; serves /tmp/vq_devctl.sock, one 88-byte request and one 68-byte reply
// per connection, one request at a time.
#include "devctl_daemon.h"
#include "vendor_storage.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#define DEVCTL_BACKLOG 8
#define DEVCTL_SELECT_S 1

static struct {
    volatile sig_atomic_t running;
    k4x7_port_t port;
    bool port_ready;
    int listen_fd;
} devctl;

static void devctl_stop(int) { devctl.running = 0; }

static int devctl_listen()
{
    unlink(DEVCTL_SOCK_PATH);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        syslog(LOG_ERR, "socket() failed: %s", strerror(errno));
        return -1;
    }
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, DEVCTL_SOCK_PATH, sizeof addr.sun_path - 1);
    if (bind(fd, (struct sockaddr *)&addr, sizeof addr) < 0) {
        syslog(LOG_ERR, "bind() failed: %s", strerror(errno));
        close(fd);
        return -1;
    }
    chmod(DEVCTL_SOCK_PATH, 0666);
    if (listen(fd, DEVCTL_BACKLOG) < 0) {
        syslog(LOG_ERR, "listen() failed: %s", strerror(errno));
        close(fd);
        unlink(DEVCTL_SOCK_PATH);
        return -1;
    }
    syslog(LOG_INFO, "server listening on %s", DEVCTL_SOCK_PATH);
    return fd;
}

// One connection: one request, at most one reply.
static void devctl_serve(int fd)
{
    struct timeval tv = {DEVCTL_RECV_TIMEOUT_S, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    devctl_request_t req;
    memset(&req, 0, sizeof req);
    ssize_t n = recv(fd, &req, sizeof req, MSG_WAITALL);
    if (n == (ssize_t)sizeof req) {
        if (req.magic != DEVCTL_MAGIC) {
            syslog(LOG_WARNING, "bad magic 0x%08X from client", req.magic);
            return;
        }
        devctl_response_t reply;
        devctl_handle(devctl.port_ready ? &devctl.port : nullptr, req, reply);
        send(fd, &reply, sizeof reply, MSG_NOSIGNAL);
    } else if (n == 0) {
        syslog(LOG_WARNING, "client disconnected before sending request");
    } else {
        syslog(LOG_WARNING, "short recv: got %zd expected %zu", n, sizeof req);
    }
}

static void devctl_loop()
{
    while (devctl.running) {
        fd_set rd;
        FD_ZERO(&rd);
        FD_SET(devctl.listen_fd, &rd);
        struct timeval tv = {DEVCTL_SELECT_S, 0};
        int n = select(devctl.listen_fd + 1, &rd, nullptr, nullptr, &tv);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            syslog(LOG_ERR, "select() failed: %s", strerror(errno));
            return;
        }
        if (n == 0)
            continue;
        int fd = accept4(devctl.listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno != EINTR)
                syslog(LOG_ERR, "accept() failed: %s", strerror(errno));
            continue;
        }
        devctl_serve(fd);
        close(fd);
    }
}

int main(int argc, char **argv)
{
    std::string device = devctl_parse_device(argc, argv);
    openlog("vq_devctl", LOG_PID | LOG_NDELAY, LOG_LOCAL0);
    syslog(LOG_INFO, "VQ Device Control Daemon v2.0 starting...");
    syslog(LOG_INFO, "K4X7 device: %s", device.c_str());

    devctl.running = 1;
    struct sigaction sa = {};
    sa.sa_handler = devctl_stop;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    // Loaded for its log line; the load also migrates an old record in place.
    vendor_diopter_calib_t calib;
    vendor_load_diopter_calib(&calib);
    syslog(LOG_INFO, "motor calib: %u steps", calib.step_count);

    devctl.port.fd = -1;
    if (!device.empty()) {
        if (k4x7_open(&devctl.port, device.c_str(), K4X7_LINE_BAUD) == 0)
            devctl.port_ready = true;
        else
            syslog(LOG_WARNING, "failed to open K4X7 port %s", device.c_str());
    }

    devctl.listen_fd = devctl_listen();
    if (devctl.listen_fd < 0) {
        if (devctl.port_ready)
            k4x7_close(&devctl.port);
        closelog();
        return 1;
    }
    devctl_loop();

    close(devctl.listen_fd);
    unlink(DEVCTL_SOCK_PATH);
    if (devctl.port_ready)
        k4x7_close(&devctl.port);
    syslog(LOG_INFO, "server stopped");
    closelog();
    return 0;
}
