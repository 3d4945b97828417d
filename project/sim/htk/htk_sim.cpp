// htk_sim [LINK]: the simulated head-tracker module. Holds a pty whose slave is
// linked at /dev/ttyS3 (or LINK), sends its frames at 50 Hz, obeys the goggles'
// command frames while the line runs at 115200 baud, serves the board word "htk".
#include "board.h"
#include "htk_sim_module.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <ctime>
#include <unistd.h>

#define HTK_SIM_FRAME_MS 20

static struct {
    volatile sig_atomic_t running;
    htk_sim_module_t module;
} htk_sim;

static void htk_sim_stop(int) { htk_sim.running = 0; }

static long long htk_sim_now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// A module at 115200 baud understands only a line set to that speed.
static bool htk_sim_line_ok(int slave)
{
    struct termios t;
    return tcgetattr(slave, &t) == 0 && cfgetispeed(&t) == B115200 && cfgetospeed(&t) == B115200;
}

static int htk_sim_handle(const std::vector<std::string> &words, std::string &reply)
{
    return htk_sim_module_control(&htk_sim.module, std::vector<std::string>(words.begin() + 1, words.end()), reply);
}

int main(int argc, char **argv)
{
    const char *link = argc > 1 ? argv[1] : "/dev/ttyS3";
    struct sigaction sa = {};
    sa.sa_handler = htk_sim_stop;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    int master, slave;
    char name[128];
    if (openpty(&master, &slave, name, nullptr, nullptr) < 0) {
        fprintf(stderr, "htk_sim: openpty: %s\n", strerror(errno));
        return 1;
    }
    // The slave keeps the default (cooked) line settings the goggles' driver must
    // replace, but without echo, which a real UART never does.
    struct termios t;
    tcgetattr(slave, &t);
    t.c_lflag &= ~(tcflag_t)(ECHO | ECHOE | ECHOK | ECHONL);
    tcsetattr(slave, TCSANOW, &t);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    unlink(link);
    if (symlink(name, link) < 0) {
        fprintf(stderr, "htk_sim: %s: %s\n", link, strerror(errno));
        return 1;
    }
    int ctl = board_peer_listen("htk");
    if (ctl < 0)
        return 1;
    htk_sim_module_init(&htk_sim.module);
    printf("htk_sim: module on %s (%s)\n", link, name);
    fflush(stdout);

    htk_sim.running = 1;
    long long next = htk_sim_now_ms();
    while (htk_sim.running) {
        long long wait = next - htk_sim_now_ms();
        struct pollfd p[2] = {{master, POLLIN, 0}, {ctl, POLLIN, 0}};
        int n = poll(p, 2, wait < 0 ? 0 : (int)wait);
        if (n > 0 && (p[0].revents & POLLIN)) {
            uint8_t buf[256];
            ssize_t got = read(master, buf, sizeof buf);
            size_t before = htk_sim.module.cmds.size();
            if (got > 0 && htk_sim_line_ok(slave))
                htk_sim_module_receive(&htk_sim.module, buf, (size_t)got);
            else if (got > 0)
                htk_sim.module.bad += (unsigned)got; // garbled at the wrong speed
            for (size_t i = before; i < htk_sim.module.cmds.size(); i++)
                printf("htk_sim: rx cmd 0x%02X\n", htk_sim.module.cmds[i]);
            fflush(stdout);
        }
        if (n > 0 && (p[1].revents & POLLIN))
            board_peer_serve_one(ctl, htk_sim_handle);
        if (htk_sim_now_ms() >= next) {
            next += HTK_SIM_FRAME_MS;
            if (next < htk_sim_now_ms())
                next = htk_sim_now_ms() + HTK_SIM_FRAME_MS; // fell behind: no burst of frames
            std::vector<uint8_t> out = htk_sim_module_tick(&htk_sim.module);
            if (!htk_sim_line_ok(slave))
                for (uint8_t &b : out)
                    b ^= 0xFF; // what the goggles hear at another speed
            if (!out.empty() && write(master, out.data(), out.size()) < 0 && errno != EAGAIN)
                fprintf(stderr, "htk_sim: write: %s\n", strerror(errno));
        }
    }
    unlink(link);
    close(ctl);
    close(master);
    close(slave);
    return 0;
}
