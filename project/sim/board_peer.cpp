// Control lines between board_ctl, board_sim and the device peers.
#include "board.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

static int board_unix_addr(const std::string &path, struct sockaddr_un &addr)
{
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return -1;
    memcpy(addr.sun_path, path.c_str(), path.size());
    return 0;
}

int board_peer_listen(const std::string &word)
{
    std::string path = std::string(BOARD_PEER_DIR) + "/" + word + ".sock";
    struct sockaddr_un addr;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || board_unix_addr(path, addr) < 0)
        return -1;
    unlink(path.c_str());
    if (bind(fd, (struct sockaddr *)&addr, sizeof addr) < 0 || listen(fd, 8) < 0) {
        fprintf(stderr, "board peer: %s: %s\n", path.c_str(), strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

static std::string board_read_line(int fd)
{
    std::string line;
    char c;
    struct pollfd p = {fd, POLLIN, 0};
    while (line.size() < 4096 && poll(&p, 1, 2000) > 0 && read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

int board_peer_serve_one(int listen_fd, board_cmd_fn handler)
{
    int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return -1;
    std::istringstream in(board_read_line(fd));
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    std::string reply;
    int rc = handler(words, reply);
    std::string text = (rc == 0 ? "OK " : "ERR ") + reply + "\n";
    send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    close(fd);
    return 0;
}

std::string board_send_line(const std::string &sock_path, const std::string &line)
{
    struct sockaddr_un addr;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return "";
    if (board_unix_addr(sock_path, addr) < 0 || connect(fd, (struct sockaddr *)&addr, sizeof addr) < 0) {
        close(fd);
        return "";
    }
    std::string text = line + "\n";
    std::string reply;
    if (send(fd, text.data(), text.size(), MSG_NOSIGNAL) == (ssize_t)text.size()) {
        char buf[512];
        ssize_t n;
        struct pollfd p = {fd, POLLIN, 0};
        // A peer composing its reply (a snapshot) may take seconds on a busy machine.
        while (poll(&p, 1, 30000) > 0 && (n = read(fd, buf, sizeof buf)) > 0)
            reply.append(buf, (size_t)n);
    }
    close(fd);
    return reply;
}

long long board_now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}
