// board_ctl: sends one command to the live simulated board and prints its reply.
// Exit status 0 when the board answered "OK", 1 otherwise.
#include "board.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char **argv)
{
    std::string line;
    for (int i = 1; i < argc; i++)
        line += std::string(i > 1 ? " " : "") + argv[i];
    std::string reply = board_send_line(BOARD_CTL_SOCK, line);
    if (reply.empty()) {
        fprintf(stderr, "board_ctl: no answer on %s\n", BOARD_CTL_SOCK);
        return 1;
    }
    fputs(reply.c_str(), stdout);
    return reply.compare(0, 2, "OK") == 0 ? 0 : 1;
}
