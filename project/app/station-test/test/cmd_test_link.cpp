// Test side of the station link: a raw pty pair, frames and hex texts.
#include "cmd_test_link.h"
#include "testkit.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

// Gives the command tests both ends of a serial line inside one process: a handler writes to the
// slave descriptor and the test reads the master. Replies become hex text, so a mismatch prints
// readably. Reads are bounded by poll timeouts, so a missing reply ends in a short string and not
// in a hang.
#define LINK_WAIT_MS 15000

bool test_board_start(pid_t *sim, pid_t *daemon)
{
    *sim = tk_start_peer({"k4x7_sim"}, "/dev/ttyS5", "/var/log/k4x7_sim.out");
    // The daemon is started on the simulator's tty, so the simulator has to be up first.
    if (*sim < 0)
        return false;
    *daemon = tk_start({"vq_devctl", "-d", "/dev/ttyS5"}, "/var/log/devctl.out");
    // The listening line in the log marks the point from which clients can connect to the daemon's
    // socket.
    return tk_wait_text("/var/log/messages", "server listening on /tmp/vq_devctl.sock");
}

void test_board_stop(pid_t sim, pid_t daemon)
{
    tk_stop(daemon);
    tk_stop(sim);
}

bool test_link_open(test_link_t *link)
{
    link->master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The slave can be opened only after it has been granted and unlocked. On failure the master
    // stays in the link, where test_link_close can still release it.
    if (link->master < 0 || grantpt(link->master) != 0 || unlockpt(link->master) != 0)
        return false;
    const char *name = ptsname(link->master);
    link->slave = name ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (link->slave < 0)
        return false;
    for (int fd : {link->master, link->slave}) {
        struct termios t;
        tcgetattr(fd, &t);
        // Raw mode turns off echo, line buffering and newline translation, which would otherwise
        // alter binary frames.
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    return true;
}

void test_link_close(test_link_t *link)
{
    if (link->slave >= 0)
        close(link->slave);
    if (link->master >= 0)
        close(link->master);
    // Resetting to -1 makes a second close do nothing.
    link->slave = link->master = -1;
}

std::string test_hex(const std::string &bytes)
{
    std::string out;
    char b[4];
    for (unsigned char c : bytes) {
        snprintf(b, sizeof b, out.empty() ? "%02X" : " %02X", c);
        out += b;
    }
    return out;
}

static std::string read_until(int fd, size_t n, int first_ms, int quiet_ms)
{
    std::string got;
    int wait = first_ms;
    while (got.size() < n) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, wait) <= 0)
            break;
        char buf[512];
        // Never asks for more than is still missing, so bytes beyond n stay queued for the next
        // read; reading a reply as head and rest depends on this.
        ssize_t r = read(fd, buf, sizeof buf < n - got.size() ? sizeof buf : n - got.size());
        if (r <= 0)
            break;
        got.append(buf, (size_t)r);
        // The first byte may take first_ms; after that each gap is limited to quiet_ms.
        wait = quiet_ms;
    }
    return got;
}

std::string test_link_read(test_link_t *link, size_t n)
{
    return test_hex(read_until(link->master, n, LINK_WAIT_MS, LINK_WAIT_MS));
}

std::string test_link_drain(test_link_t *link, int quiet_ms)
{
    return test_hex(read_until(link->master, 4096, quiet_ms, quiet_ms));
}

info_frame_t test_frame(uint8_t type, uint8_t cmd, uint8_t subcmd, const std::vector<uint8_t> &data)
{
    info_frame_t f;
    memset(&f, 0, sizeof f);
    f.type = type;
    f.cmd = cmd;
    f.subcmd = subcmd;
    // The length is one byte, so data must stay below 256 bytes and also fit f.data.
    f.len = (uint8_t)data.size();
    if (!data.empty())
        memcpy(f.data, data.data(), data.size());
    return f;
}

info_frame_t test_frame_text(uint8_t cmd, uint8_t subcmd, const std::string &text)
{
    return test_frame(0x01, cmd, subcmd, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string test_mask_times(const std::string &text)
{
    static const char form[] = "dddd-dd-dd dd:dd:dd";
    const size_t n = sizeof form - 1;
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        // Fewer than 19 characters left cannot hold a time, and this check also keeps text[i + k]
        // in range.
        bool match = i + n <= text.size();
        for (size_t k = 0; match && k < n; k++)
            match = form[k] == 'd' ? isdigit((unsigned char)text[i + k]) != 0 : text[i + k] == form[k];
        if (match) {
            out += "<time>";
            i += n;
        } else {
            out += text[i++];
        }
    }
    return out;
}
