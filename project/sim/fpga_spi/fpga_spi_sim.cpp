// fpga_spi_sim: the FPGA's slave-SPI configuration port behind /dev/spidev1.0, with
// PROGRAMN (GPIO 100) and JTAG_EN (GPIO 101) read from the board's GPIO files.
// Owns the board command word "fpga"; keeps the loaded bitstream in FPGA_SIM_SRAM.
#include "board.h"
#include "fpga_spi_model.h"
#include "spidev_wire.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#define FPGA_SIM_NODE "/board/dev/spidev1.0"
#define FPGA_SIM_SRAM BOARD_PEER_DIR "/fpga_sram.bin"
#define FPGA_SIM_TRACE BOARD_PEER_DIR "/fpga_spi.trace"
#define FPGA_GPIO_PROGRAMN_DIR "/sys/class/gpio/gpio100"
#define FPGA_GPIO_JTAG_EN "/sys/class/gpio/gpio101/value"
#define FPGA_SIM_MAX_XFER (64u << 20)

static struct {
    volatile sig_atomic_t running;
    fpga_model_t model;
    int spi_listen, client, ctl_listen, inotify;
} fpga_sim;

static int read_level(const char *path)
{
    char c = 0;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t n = read(fd, &c, 1);
    close(fd);
    return n == 1 ? c - '0' : -1;
}

static void flush_trace()
{
    if (fpga_sim.model.trace.empty())
        return;
    FILE *f = fopen(FPGA_SIM_TRACE, "a");
    for (const std::string &line : fpga_sim.model.trace)
        if (f)
            fprintf(f, "%s\n", line.c_str());
    if (f)
        fclose(f);
    fpga_sim.model.trace.clear();
}

static void save_sram()
{
    FILE *f = fopen(FPGA_SIM_SRAM, "wb");
    if (!f)
        return;
    fwrite(fpga_sim.model.sram.data(), 1, fpga_sim.model.sram.size(), f);
    fclose(f);
}

// Writes to PROGRAMN's value file, in the order they happened.
static void drain_gpio_events()
{
    alignas(struct inotify_event) char buf[4096];
    ssize_t n;
    while (fpga_sim.inotify >= 0 && (n = read(fpga_sim.inotify, buf, sizeof buf)) > 0) {
        for (char *p = buf; p < buf + n;) {
            struct inotify_event *ev = (struct inotify_event *)p;
            if (ev->len && strcmp(ev->name, "value") == 0) {
                int level = read_level(FPGA_GPIO_PROGRAMN_DIR "/value");
                if (level == 0 || level == 1) {
                    fpga_model_programn(fpga_sim.model, level);
                    if (level == 1)
                        save_sram();
                }
            }
            p += sizeof(struct inotify_event) + ev->len;
        }
    }
    flush_trace();
}

// One request from the spidev port; -1 when the client is gone.
static int serve_request(int fd)
{
    spidev_wire_req_t req;
    if (spidev_wire_read(fd, &req, sizeof req) < 0 || req.len > FPGA_SIM_MAX_XFER)
        return -1;
    std::vector<uint8_t> tx(req.len), rx;
    if (req.len && spidev_wire_read(fd, tx.data(), tx.size()) < 0)
        return -1;
    drain_gpio_events();
    fpga_model_t &m = fpga_sim.model;
    spidev_wire_reply_t rep = {0, 0};
    if (req.op == SPIDEV_OP_TRANSFER) {
        if ((m.fail & FPGA_FAIL_XFER) || ((m.fail & FPGA_FAIL_POST) && m.burst_seen)) {
            rep.error = EIO;
        } else {
            size_t before = m.sram.size();
            bool burst = !tx.empty() && tx[0] == 0x7A;
            fpga_model_transfer(m, tx, rx, read_level(FPGA_GPIO_JTAG_EN) == 1);
            if (burst || before != m.sram.size())
                save_sram();
            if (req.flags & SPIDEV_WIRE_WANT_RX)
                rep.len = req.len;
        }
    } else if (req.op == SPIDEV_OP_MODE || req.op == SPIDEV_OP_BITS || req.op == SPIDEV_OP_SPEED) {
        if (m.fail & FPGA_FAIL_SETUP)
            rep.error = EINVAL;
        else if (req.op == SPIDEV_OP_SPEED)
            m.trace.push_back("speed " + std::to_string(req.value));
    } else {
        rep.error = EINVAL;
    }
    flush_trace();
    if (spidev_wire_write(fd, &rep, sizeof rep) < 0 || (rep.len && spidev_wire_write(fd, rx.data(), rx.size()) < 0))
        return -1;
    return 0;
}

static int parse_hex(const std::string &s, uint32_t &out)
{
    char *end;
    errno = 0;
    unsigned long v = strtoul(s.c_str(), &end, 0);
    if (s.empty() || *end || errno)
        return -1;
    out = (uint32_t)v;
    return 0;
}

static int fpga_cmd(const std::vector<std::string> &a, std::string &reply)
{
    fpga_model_t &m = fpga_sim.model;
    static const struct { const char *name; unsigned bit; } fails[] = {
        {"setup", FPGA_FAIL_SETUP}, {"xfer", FPGA_FAIL_XFER}, {"key", FPGA_FAIL_KEY},
        {"busy", FPGA_FAIL_BUSY},   {"abort", FPGA_FAIL_ABORT}, {"crc", FPGA_FAIL_CRC},
        {"post", FPGA_FAIL_POST},
    };
    static const char *misos[] = {"normal", "ff", "zero", "loop", "flaky"};
    const std::string w = a.size() > 1 ? a[1] : "";
    const std::string v = a.size() > 2 ? a[2] : "";
    if (w == "reset") {
        fpga_model_reset(m);
        unlink(FPGA_SIM_TRACE);
        save_sram();
        return 0;
    }
    if (w == "state") {
        char text[160];
        snprintf(text, sizeof text, "activated=%d done=%d fail=%d bse=%u sram=%zu keys=%u pulses=%u",
                 m.activated, m.done, m.failed, m.bse, m.sram.size(), m.keys, m.pulses);
        reply = text;
        return 0;
    }
    if (w == "fail") {
        if (v == "none") {
            m.fail = 0;
            return 0;
        }
        for (auto &f : fails)
            if (v == f.name) {
                m.fail |= f.bit;
                return 0;
            }
    }
    if (w == "miso")
        for (int i = 0; i < 5; i++)
            if (v == misos[i]) {
                m.miso = i;
                return 0;
            }
    if (w == "sspi" && (v == "enable" || v == "disable")) {
        m.design_releases_sspi = v == "disable";
        return 0;
    }
    if (w == "flash" && v == "empty") {
        m.flash.clear();
        return 0;
    }
    if ((w == "idcode" && parse_hex(v, m.idcode) == 0) || (w == "usercode" && parse_hex(v, m.usercode) == 0))
        return 0;
    reply = "usage: fpga reset | state | fail none|setup|xfer|key|busy|abort|crc|post | "
            "miso normal|ff|zero|loop|flaky | sspi enable|disable | flash empty | idcode N | usercode N";
    return -1;
}

static void fpga_stop(int) { fpga_sim.running = 0; }

static int listen_node(const char *path)
{
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    unlink(path);
    if (fd < 0 || bind(fd, (struct sockaddr *)&addr, sizeof addr) < 0 || listen(fd, 4) < 0) {
        fprintf(stderr, "fpga_spi_sim: %s: %s\n", path, strerror(errno));
        return -1;
    }
    return fd;
}

int main()
{
    struct sigaction sa = {};
    sa.sa_handler = fpga_stop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    fpga_model_reset(fpga_sim.model);
    fpga_sim.client = -1;
    fpga_sim.inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fpga_sim.inotify >= 0 && inotify_add_watch(fpga_sim.inotify, FPGA_GPIO_PROGRAMN_DIR, IN_CLOSE_WRITE) < 0)
        fprintf(stderr, "fpga_spi_sim: watch %s: %s\n", FPGA_GPIO_PROGRAMN_DIR, strerror(errno));
    fpga_sim.ctl_listen = board_peer_listen("fpga");
    fpga_sim.spi_listen = listen_node(FPGA_SIM_NODE);
    if (fpga_sim.ctl_listen < 0 || fpga_sim.spi_listen < 0)
        return 1;
    save_sram();
    fpga_sim.running = 1;
    while (fpga_sim.running) {
        struct pollfd p[4] = {{fpga_sim.inotify, POLLIN, 0},
                              {fpga_sim.ctl_listen, POLLIN, 0},
                              {fpga_sim.client >= 0 ? fpga_sim.client : fpga_sim.spi_listen, POLLIN, 0}};
        if (poll(p, 3, 1000) <= 0)
            continue;
        if (p[0].revents)
            drain_gpio_events();
        if (p[1].revents)
            board_peer_serve_one(fpga_sim.ctl_listen, fpga_cmd);
        if (!p[2].revents)
            continue;
        if (fpga_sim.client < 0) {
            fpga_sim.client = accept4(fpga_sim.spi_listen, nullptr, nullptr, SOCK_CLOEXEC);
        } else if (serve_request(fpga_sim.client) < 0) {
            close(fpga_sim.client);
            fpga_sim.client = -1;
        }
    }
    unlink(FPGA_SIM_NODE);
    return 0;
}
