// board_sim: lays out the simulated board (--init DIR) or runs the live board
// inside the sandbox: the control socket that board_ctl talks to and its timers.
#include "board.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <map>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#ifndef VQ_BOARD_NODES_DIR
#error "VQ_BOARD_NODES_DIR must name the folder of the board's *.nodes tables"
#endif

static struct {
    volatile sig_atomic_t running;
    std::multimap<long long, std::pair<board_timer_fn, int>> timers;
} board_sim;

// "press <KEY> <ms>": the key's level on its channel, and 0 after ms.
static int board_cmd_press(const std::vector<std::string> &args, std::string &reply)
{
    if (args.size() != 2) {
        reply = "usage: press <KEY> <ms>";
        return -1;
    }
    int channel = board_button_channel(args[0]);
    if (channel < 0) {
        reply = "unknown key " + args[0];
        return -1;
    }
    char *end = nullptr;
    long ms = strtol(args[1].c_str(), &end, 10);
    if (*end || ms <= 0) {
        reply = "bad duration " + args[1];
        return -1;
    }
    if (board_button_set(args[0], true) < 0) {
        reply = "cannot write ADC channel";
        return -1;
    }
    board_timer_add(board_now_ms() + ms, board_button_release_channel, channel);
    reply = "pressed " + args[0];
    return 0;
}

static const board_cmd_t board_cmds[] = {
    {"press", "press <KEY> <ms>", board_cmd_press},
};

void board_timer_add(long long due_ms, board_timer_fn fn, int arg)
{
    board_sim.timers.emplace(due_ms, std::make_pair(fn, arg));
}

// The built-in commands, then those of every device peer that runs: each answers its
// bare command word with its usage.
static std::string board_help()
{
    std::string text = "OK commands:\n  help\n";
    for (const board_cmd_t &c : board_cmds)
        text += std::string("  ") + c.usage + "\n";
    std::vector<std::string> words;
    DIR *d = opendir(BOARD_PEER_DIR);
    while (struct dirent *e = d ? readdir(d) : nullptr) {
        std::string name = e->d_name;
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".sock") == 0 &&
            std::string(BOARD_PEER_DIR) + "/" + name != BOARD_CTL_SOCK)
            words.push_back(name.substr(0, name.size() - 5));
    }
    if (d)
        closedir(d);
    std::sort(words.begin(), words.end());
    for (const std::string &w : words) {
        std::string usage = board_send_line(std::string(BOARD_PEER_DIR) + "/" + w + ".sock", w);
        for (const char *prefix : {"ERR ", "usage: "})
            if (usage.compare(0, strlen(prefix), prefix) == 0)
                usage.erase(0, strlen(prefix));
        while (!usage.empty() && usage.back() == '\n')
            usage.pop_back();
        if (!usage.empty())
            text += "  " + usage + "\n";
    }
    return text;
}

static std::string board_handle(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    if (words.empty() || words[0] == "help")
        return board_help();
    for (const board_cmd_t &c : board_cmds) {
        if (words[0] != c.name)
            continue;
        std::string reply;
        int rc = c.fn(std::vector<std::string>(words.begin() + 1, words.end()), reply);
        return (rc == 0 ? "OK " : "ERR ") + reply + "\n";
    }
    // Commands of a device peer go to the peer's own socket.
    std::string reply = board_send_line(std::string(BOARD_PEER_DIR) + "/" + words[0] + ".sock", line);
    return reply.empty() ? "ERR unknown command " + words[0] + "\n" : reply;
}

static void board_serve_client(int fd)
{
    std::string line;
    char c;
    struct pollfd p = {fd, POLLIN, 0};
    while (line.size() < 4096 && poll(&p, 1, 2000) > 0 && read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    std::string reply = board_handle(line);
    if (send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0)
        fprintf(stderr, "board_sim: reply: %s\n", strerror(errno));
    close(fd);
}

static void board_stop(int) { board_sim.running = 0; }

static int board_run()
{
    struct sigaction sa = {};
    sa.sa_handler = board_stop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    int srv = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", BOARD_CTL_SOCK);
    unlink(BOARD_CTL_SOCK);
    if (srv < 0 || bind(srv, (struct sockaddr *)&addr, sizeof addr) < 0 || listen(srv, 16) < 0) {
        fprintf(stderr, "board_sim: %s: %s\n", BOARD_CTL_SOCK, strerror(errno));
        return 1;
    }
    board_sim.running = 1;
    while (board_sim.running) {
        int timeout = 1000;
        if (!board_sim.timers.empty()) {
            long long wait = board_sim.timers.begin()->first - board_now_ms();
            timeout = wait < 0 ? 0 : wait < 1000 ? (int)wait : 1000;
        }
        struct pollfd p = {srv, POLLIN, 0};
        int n = poll(&p, 1, timeout);
        if (n > 0) {
            int fd = accept4(srv, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                board_serve_client(fd);
        }
        while (!board_sim.timers.empty() && board_sim.timers.begin()->first <= board_now_ms()) {
            auto t = board_sim.timers.begin()->second;
            board_sim.timers.erase(board_sim.timers.begin());
            t.first(t.second);
        }
    }
    unlink(BOARD_CTL_SOCK);
    close(srv);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "--init") == 0)
        return board_init_tree(argv[2], VQ_BOARD_NODES_DIR) == 0 ? 0 : 1;
    if (argc == 1)
        return board_run();
    fprintf(stderr, "usage: %s [--init DIR]\n", argv[0]);
    return 2;
}
