// k4x7_sim: the simulated K4X7 ground unit on a pseudo-terminal linked at /dev/ttyS5.
// Logs every frame it receives, answers by the module's table, and owns the board
// command word "link" (link up|down|state, link fault ...) to inject line faults.
#include "k4x7.h"
#include "k4x7_module.h"

#include "board.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#define K4X7_SIM_LOG "/var/log/k4x7_sim.log"
#define K4X7_SIM_LATE_MS 300  // well past the client's 100 ms window
#define K4X7_SIM_SPLIT_MS 25  // pause between the pieces of a split reply
#define K4X7_SIM_MAX_RX 512

enum k4x7_fault_t {
    FAULT_NONE,
    FAULT_NOISE,    // junk and a broken frame before the reply
    FAULT_SPLIT,    // the reply in three pieces within the window
    FAULT_DELAY,    // the reply after delay_ms
    FAULT_CORRUPT,  // checksum off by 0x01
    FAULT_QUIRK,    // checksum off by 0x07
    FAULT_WRONGCMD, // the reply of another command
    FAULT_SHORT,    // a reply without data
    FAULT_OVERSIZE, // a reply longer than any receive buffer
    FAULT_SILENT,   // no reply at all
    FAULT_DROP,     // the next drop_count requests get no reply
};

static const std::map<std::string, k4x7_fault_t> k4x7_sim_faults = {
    {"none", FAULT_NONE},       {"noise", FAULT_NOISE}, {"split", FAULT_SPLIT},         {"late", FAULT_DELAY},
    {"delay", FAULT_DELAY},     {"corrupt", FAULT_CORRUPT}, {"quirk", FAULT_QUIRK}, {"wrongcmd", FAULT_WRONGCMD},
    {"short", FAULT_SHORT},     {"oversize", FAULT_OVERSIZE}, {"silent", FAULT_SILENT}, {"drop", FAULT_DROP},
};

static struct {
    volatile sig_atomic_t running;
    int master;
    int slave; // held open so the line keeps its settings between the clients' opens
    std::string link_path;
    std::string pty_path;
    std::string state_path; // what the module keeps across restarts of the board
    bool state_changed;     // saved once the reply is on the line
    FILE *log;
    k4x7_module_t module;
    k4x7_fault_t fault;
    std::string fault_name;
    int delay_ms;
    int drop_count;
    std::vector<uint8_t> rx;
    std::multimap<long long, std::vector<uint8_t>> tx; // bytes due at a time
} k4x7_sim;

static long long k4x7_sim_now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static std::string k4x7_sim_hex(const uint8_t *b, size_t n)
{
    std::string s;
    char t[4];
    for (size_t i = 0; i < n; i++) {
        snprintf(t, sizeof t, i ? " %02X" : "%02X", b[i]);
        s += t;
    }
    return s;
}

static void k4x7_sim_log(const char *what, const uint8_t *b, size_t n, const std::string &note = "")
{
    long long now = k4x7_sim_now_ms();
    fprintf(k4x7_sim.log, "[%lld.%03lld] %s %s%s\n", now / 1000, now % 1000, what, k4x7_sim_hex(b, n).c_str(),
            note.c_str());
    fflush(k4x7_sim.log);
}

static void k4x7_sim_send(long long due, const std::vector<uint8_t> &bytes)
{
    if (!bytes.empty())
        k4x7_sim.tx.emplace(due, bytes);
}

// Shapes the module's reply by the fault in force and queues it.
static void k4x7_sim_reply(std::vector<uint8_t> reply, uint8_t cmd)
{
    long long now = k4x7_sim_now_ms();
    switch (k4x7_sim.fault) {
    case FAULT_NOISE: {
        // Stray bytes, a head without a frame and a frame with a bad checksum.
        std::vector<uint8_t> junk = {0x00, 0xFF, 0x0D, 0xAB, 0x13, 0xAB, 0x69, 0x02, 0x00, 0x00};
        junk.insert(junk.end(), reply.begin(), reply.end());
        reply = junk;
        break;
    }
    case FAULT_SPLIT: {
        size_t a = reply.size() / 3, b = 2 * reply.size() / 3;
        k4x7_sim_send(now, std::vector<uint8_t>(reply.begin(), reply.begin() + (long)a));
        k4x7_sim_send(now + K4X7_SIM_SPLIT_MS, std::vector<uint8_t>(reply.begin() + (long)a, reply.begin() + (long)b));
        k4x7_sim_send(now + 2 * K4X7_SIM_SPLIT_MS, std::vector<uint8_t>(reply.begin() + (long)b, reply.end()));
        return;
    }
    case FAULT_DELAY:
        k4x7_sim_send(now + k4x7_sim.delay_ms, reply);
        return;
    case FAULT_CORRUPT:
        reply.back() ^= 0x01;
        break;
    case FAULT_QUIRK:
        reply.back() ^= K4X7_OSD_CHECKSUM_QUIRK;
        break;
    case FAULT_WRONGCMD: {
        // A well-formed reply of another command.
        uint8_t other = cmd == K4X7_CMD_CHANNEL_MODE ? K4X7_CMD_TX_POWER : K4X7_CMD_CHANNEL_MODE;
        k4x7_module_t copy = k4x7_sim.module;
        reply = k4x7_module_answer(copy, other, nullptr, 0);
        break;
    }
    case FAULT_SHORT:
        reply.resize(K4X7_FRAME_OVERHEAD);
        reply[0] = K4X7_HEAD;
        reply[1] = (uint8_t)(cmd + 1);
        reply[2] = 1;
        reply[3] = k4x7_checksum(reply.data() + 1, 2);
        break;
    case FAULT_OVERSIZE: {
        std::vector<uint8_t> data(reply.begin() + 3, reply.end() - 1);
        data.resize(100, 0x5A);
        reply.resize(data.size() + K4X7_FRAME_OVERHEAD);
        reply.resize(k4x7_frame_build((uint8_t)(cmd + 1), data.data(), data.size(), reply.data(), reply.size()));
        break;
    }
    default:
        break;
    }
    k4x7_sim_send(now, reply);
}

// A received request: logged, then answered the way the module and the fault say.
static void k4x7_sim_request(const uint8_t *frame, size_t n)
{
    int speed = k4x7_line_speed(k4x7_sim.slave);
    if (speed != K4X7_LINE_BAUD) {
        // At a wrong speed the module sees garbage and what it sends arrives as garbage.
        k4x7_sim_log("rx", frame, n, " (garbled: line at " + std::to_string(speed) + " baud)");
        std::vector<uint8_t> noise(frame, frame + n);
        for (uint8_t &b : noise)
            b = (uint8_t)((b ^ 0x5A) == K4X7_HEAD ? 0x00 : b ^ 0x5A);
        k4x7_sim_send(k4x7_sim_now_ms(), noise);
        return;
    }
    k4x7_sim_log("rx", frame, n);
    uint8_t cmd = frame[1];
    const uint8_t *data = frame[2] > 1 ? frame + 3 : nullptr;
    k4x7_module_t before = k4x7_sim.module;
    std::vector<uint8_t> reply = k4x7_module_answer(k4x7_sim.module, cmd, data, frame[2] - 1u);
    const k4x7_module_t &now = k4x7_sim.module;
    if (now.channel != before.channel || now.mode != before.mode || now.power != before.power)
        k4x7_sim.state_changed = true;
    if (reply.empty() || k4x7_sim.fault == FAULT_SILENT)
        return;
    if (k4x7_sim.fault == FAULT_DROP && k4x7_sim.drop_count > 0) {
        if (--k4x7_sim.drop_count == 0) {
            k4x7_sim.fault = FAULT_NONE;
            k4x7_sim.fault_name = "none";
        }
        return;
    }
    k4x7_sim_reply(reply, cmd);
}

// Takes every complete frame out of the received bytes; bytes that start no frame are
// logged as junk and dropped.
static void k4x7_sim_scan()
{
    std::vector<uint8_t> &rx = k4x7_sim.rx;
    size_t i = 0;
    while (i < rx.size()) {
        if (rx[i] != K4X7_HEAD) {
            size_t j = i;
            while (j < rx.size() && rx[j] != K4X7_HEAD)
                j++;
            k4x7_sim_log("rx junk", rx.data() + i, j - i);
            i = j;
            continue;
        }
        if (i + 3 > rx.size())
            break;
        size_t total = (size_t)rx[i + 2] + 3;
        if (total < K4X7_FRAME_OVERHEAD) {
            k4x7_sim_log("rx junk", rx.data() + i, 1);
            i++;
            continue;
        }
        if (i + total > rx.size())
            break;
        if (k4x7_checksum(rx.data() + i + 1, total - 2) != rx[i + total - 1]) {
            k4x7_sim_log("rx bad frame", rx.data() + i, total);
            i++;
            continue;
        }
        k4x7_sim_request(rx.data() + i, total);
        i += total;
    }
    rx.erase(rx.begin(), rx.begin() + (long)i);
    if (rx.size() > K4X7_SIM_MAX_RX)
        rx.clear();
}

static int k4x7_sim_cmd(const std::vector<std::string> &args, std::string &reply)
{
    // args[0] is the command word "link".
    std::string verb = args.size() > 1 ? args[1] : "";
    if (verb == "up" || verb == "down") {
        k4x7_sim.module.link_up = verb == "up";
        reply = "link " + verb;
        return 0;
    }
    if (verb == "legacy" && args.size() > 2 && (args[2] == "on" || args[2] == "off")) {
        k4x7_sim.module.legacy = args[2] == "on";
        reply = "legacy " + args[2];
        return 0;
    }
    if (verb == "state") {
        reply = k4x7_module_describe(k4x7_sim.module) + " fault=" + k4x7_sim.fault_name;
        return 0;
    }
    if (verb == "fault" && args.size() > 2) {
        auto f = k4x7_sim_faults.find(args[2]);
        if (f == k4x7_sim_faults.end()) {
            reply = "unknown fault " + args[2];
            return -1;
        }
        int value = f->second == FAULT_DROP ? 1 : K4X7_SIM_LATE_MS;
        if (args.size() > 3) {
            char *end;
            long v = strtol(args[3].c_str(), &end, 10);
            if (*end || v < 0 || v > 60000) {
                reply = "bad number " + args[3];
                return -1;
            }
            value = (int)v;
        }
        k4x7_sim.fault = f->second;
        k4x7_sim.fault_name = args[2];
        k4x7_sim.delay_ms = f->second == FAULT_DELAY ? value : 0;
        k4x7_sim.drop_count = f->second == FAULT_DROP ? value : 0;
        reply = "fault " + args[2];
        return 0;
    }
    reply = "usage: link up|down|state | link legacy on|off | link fault none|noise|split|late|delay MS|corrupt|quirk|wrongcmd|short|"
            "oversize|silent|drop N";
    return -1;
}

static int k4x7_sim_open_pty()
{
    k4x7_sim.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (k4x7_sim.master < 0 || grantpt(k4x7_sim.master) < 0 || unlockpt(k4x7_sim.master) < 0)
        return -1;
    const char *name = ptsname(k4x7_sim.master);
    if (!name)
        return -1;
    k4x7_sim.pty_path = name;
    // The line keeps the kernel's default settings until a client configures it.
    k4x7_sim.slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (k4x7_sim.slave < 0)
        return -1;
    struct termios t;
    tcgetattr(k4x7_sim.master, &t);
    cfmakeraw(&t);
    tcsetattr(k4x7_sim.master, TCSANOW, &t);
    unlink(k4x7_sim.link_path.c_str());
    return symlink(name, k4x7_sim.link_path.c_str());
}

static void k4x7_sim_stop(int) { k4x7_sim.running = 0; }

static void k4x7_sim_flush_due()
{
    long long now = k4x7_sim_now_ms();
    while (!k4x7_sim.tx.empty() && k4x7_sim.tx.begin()->first <= now) {
        const std::vector<uint8_t> &b = k4x7_sim.tx.begin()->second;
        if (write(k4x7_sim.master, b.data(), b.size()) != (ssize_t)b.size())
            fprintf(stderr, "k4x7_sim: write: %s\n", strerror(errno));
        k4x7_sim.tx.erase(k4x7_sim.tx.begin());
    }
}

static int k4x7_sim_run()
{
    int ctl = board_peer_listen("link");
    if (ctl < 0)
        return 1;
    if (k4x7_sim_open_pty() < 0) {
        fprintf(stderr, "k4x7_sim: pty at %s: %s\n", k4x7_sim.link_path.c_str(), strerror(errno));
        return 1;
    }
    fprintf(stderr, "k4x7_sim: module on %s (%s)\n", k4x7_sim.link_path.c_str(), k4x7_sim.pty_path.c_str());
    k4x7_sim.running = 1;
    while (k4x7_sim.running) {
        int timeout = 1000;
        if (!k4x7_sim.tx.empty()) {
            long long wait = k4x7_sim.tx.begin()->first - k4x7_sim_now_ms();
            timeout = wait < 0 ? 0 : wait < 1000 ? (int)wait : 1000;
        }
        struct pollfd p[2] = {{k4x7_sim.master, POLLIN, 0}, {ctl, POLLIN, 0}};
        int n = poll(p, 2, timeout);
        if (n > 0 && (p[0].revents & POLLIN)) {
            uint8_t buf[256];
            ssize_t got = read(k4x7_sim.master, buf, sizeof buf);
            if (got > 0) {
                k4x7_sim.rx.insert(k4x7_sim.rx.end(), buf, buf + got);
                k4x7_sim_scan();
            }
        }
        if (n > 0 && (p[1].revents & POLLIN))
            board_peer_serve_one(ctl, k4x7_sim_cmd);
        k4x7_sim_flush_due();
        // After the reply went out: a file write never delays the module's answer.
        if (k4x7_sim.state_changed) {
            k4x7_sim.state_changed = false;
            if (k4x7_module_save(k4x7_sim.module, k4x7_sim.state_path) != 0)
                fprintf(stderr, "k4x7_sim: %s: %s\n", k4x7_sim.state_path.c_str(), strerror(errno));
        }
    }
    char target[PATH_MAX];
    ssize_t len = readlink(k4x7_sim.link_path.c_str(), target, sizeof target - 1);
    if (len > 0 && std::string(target, (size_t)len) == k4x7_sim.pty_path)
        unlink(k4x7_sim.link_path.c_str());
    unlink((std::string(BOARD_PEER_DIR) + "/link.sock").c_str());
    close(ctl);
    return 0;
}

int main(int argc, char **argv)
{
    k4x7_sim.link_path = K4X7_DEVICE;
    const char *log_path = K4X7_SIM_LOG;
    int opt;
    while ((opt = getopt(argc, argv, "d:l:h")) != -1) {
        switch (opt) {
        case 'd':
            k4x7_sim.link_path = optarg;
            break;
        case 'l':
            log_path = optarg;
            break;
        default:
            fprintf(stderr, "usage: %s [-d LINK] [-l LOG]   (defaults %s, %s)\n", argv[0], K4X7_DEVICE, K4X7_SIM_LOG);
            return opt == 'h' ? 0 : 2;
        }
    }
    k4x7_sim.log = fopen(log_path, "a");
    if (!k4x7_sim.log) {
        fprintf(stderr, "k4x7_sim: %s: %s\n", log_path, strerror(errno));
        return 1;
    }
    // One kept state per link, in the board's frame folder (it outlives the board's runs).
    const char *base = strrchr(k4x7_sim.link_path.c_str(), '/');
    k4x7_sim.state_path = std::string(BOARD_PEER_DIR) + "/k4x7." + (base ? base + 1 : k4x7_sim.link_path.c_str()) + ".state";
    k4x7_module_init(k4x7_sim.module);
    k4x7_module_load(k4x7_sim.module, k4x7_sim.state_path);
    k4x7_sim.fault = FAULT_NONE;
    k4x7_sim.fault_name = "none";
    struct sigaction sa = {};
    sa.sa_handler = k4x7_sim_stop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return k4x7_sim_run();
}
