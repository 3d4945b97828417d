// sock_cmd: sends one inject-protocol command line to the key daemon on
// 127.0.0.1 port 22345 and prints the first reply it receives.
#include "keyboard_event.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

// Longer than the longest command takes to answer (ACTION LONG: 601 ms by default).
#define SOCK_CMD_REPLY_TIMEOUT_S 10
#define SOCK_CMD_REPLY_MAX 63

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s <CMD>\n", argv[0]);
        return 1;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        perror("socket");
        return 1;
    }
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(VQ_KEYBOARD_INJECT_PORT);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, (struct sockaddr *)&addr, sizeof addr) < 0) {
        perror("connect");
        close(fd);
        return 1;
    }
    struct timeval tv = {SOCK_CMD_REPLY_TIMEOUT_S, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string line = std::string(argv[1]) + "\n";
    send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    char reply[SOCK_CMD_REPLY_MAX + 1];
    ssize_t n = recv(fd, reply, SOCK_CMD_REPLY_MAX, 0);
    close(fd);
    // A connection was made: the exit status is 0 whether a reply came or not.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        fprintf(stderr, "recv: no reply within %d s\n", SOCK_CMD_REPLY_TIMEOUT_S);
    if (n > 0)
        fwrite(reply, 1, (size_t)n, stdout);
    return 0;
}
