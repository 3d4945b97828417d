// board_ctl: sends one command to the live simulated board and prints its reply.
// Exit status 0 when the board answered "OK", 1 otherwise.
#include "board.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    std::string line;
    for (int i = 1; i < argc; i++)
        line += std::string(i > 1 ? " " : "") + argv[i];
    line += "\n";
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", BOARD_CTL_SOCK);
    if (fd < 0 || connect(fd, (struct sockaddr *)&addr, sizeof addr) < 0) {
        fprintf(stderr, "board_ctl: %s: %s\n", BOARD_CTL_SOCK, strerror(errno));
        return 1;
    }
    if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) < 0) {
        fprintf(stderr, "board_ctl: send: %s\n", strerror(errno));
        return 1;
    }
    std::string reply;
    char buf[512];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        reply.append(buf, (size_t)n);
    close(fd);
    fputs(reply.c_str(), stdout);
    return reply.compare(0, 2, "OK") == 0 ? 0 : 1;
}
