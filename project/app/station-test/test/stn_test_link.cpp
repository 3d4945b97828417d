// The PC's side of a running StationTest in the tests.
#include "stn_test_link.h"

#include "testkit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

// Plays the PC's end of the serial line over a pty. A test first calls stn_test_start_linked, then
// passes the returned descriptor to the send and receive helpers, and closes it when it is done.
bytes_t stn_test_receive(int fd, size_t n)
{
    bytes_t b(n);
    // Cuts the buffer to what arrived, so the caller sees a timeout as a size below n.
    b.resize(tk_read_exact(fd, b.data(), n));
    return b;
}

void stn_test_send(int fd, const bytes_t &b) { ASSERT_EQ(write(fd, b.data(), b.size()), (ssize_t)b.size()); }

std::string stn_test_usage(const std::string &prog)
{
    return "Usage: " + prog +
           " [options]\n"
           "  -d, --device <path>    UART device (default /dev/ttyGS0)\n"
           "  -b, --baud <n>         baud rate (default 115200)\n"
           "  -c, --cli              interactive CLI menu (for bench)\n"
           "  -u, --ui               LVGL graphical UI (mouse via evdev)\n"
           "  -l, --list             list all registered test items and exit\n"
           "  -r, --run <ft_hex>     run one test (hex sub_cmd, e.g. 0x09) and exit\n"
           "  -h, --help\n";
}

int stn_test_start_linked(const std::vector<std::string> &argv, const std::string &out_file, pid_t *pid)
{
    std::string slave;
    int pc = tk_pty_open(slave, "/dev/ttyGS0");
    if (pc < 0)
        return -1;
    // Only the PC holds its end: closing it hangs the line up.
    fcntl(pc, F_SETFD, FD_CLOEXEC);
    *pid = tk_start(argv, out_file);
    // Bytes should be sent only once this log line shows that the program is serving the link.
    if (*pid <= 0 || !tk_wait_text(out_file, "dispatcher_run: BUILD=")) {
        close(pc);
        return -1;
    }
    return pc;
}
