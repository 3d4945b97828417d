// Head-tracker driver on a real pseudo-terminal left in its default (cooked)
// settings: the set-up must make the line fully raw so binary frames holding
// 0x0A, 0x0D, 0x11 and 0x13 pass both ways unchanged.
#include "htk_log_capture.h"
#include "htk_uart.h"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <thread>
#include <unistd.h>
#include <vector>

typedef std::vector<uint8_t> bytes;

// Holds 0x0D, 0x11 and 0x13 in its angles.
static const bytes STATUS_B = {0x3A, 0x91, 0x81, 0x00, 0x00, 0x07, 0x13, 0x0D,
                               0x11, 0x13, 0xFF, 0x7F, 0x00, 0x00, 0xAD, 0x64};
static const bytes GBC_A = {0xA5, 0x5A, 0x1B, 0x00, 0x40, 0x00, 0x0C, 0x00, 0x25, 0x59};

struct HtkPty : ::testing::Test {
    int master = -1, slave = -1;
    char name[128] = {};
    htk_uart u;
    void SetUp() override
    {
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        snprintf(u.device, sizeof u.device, "%.63s", name);
    }
    void TearDown() override
    {
        close(master);
        close(slave);
    }
};

static bool wait_valid(htk_uart *u, htk_status_t *s, htk_gbc_t *g)
{
    for (int i = 0; i < 1000; i++) {
        if (htk_get_status(u, s) == 0 && htk_get_gbc(u, g) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

static bytes read_master(int fd, size_t n)
{
    bytes out(n);
    size_t got = 0;
    struct pollfd p = {fd, POLLIN, 0};
    while (got < n && poll(&p, 1, 10000) > 0) {
        ssize_t r = read(fd, out.data() + got, n - got);
        if (r <= 0)
            break;
        got += (size_t)r;
    }
    out.resize(got);
    return out;
}

TEST_F(HtkPty, LineIsFullyRawAndFramesPassUnchanged)
{
    ASSERT_EQ(htk_start(&u), 0);
    struct termios t;
    ASSERT_EQ(tcgetattr(u.fd, &t), 0);
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | IXANY | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHOE | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_cflag & CSIZE, (tcflag_t)CS8);
    EXPECT_EQ(cfgetispeed(&t), (speed_t)B115200);

    bytes in = STATUS_B;
    in.insert(in.end(), GBC_A.begin(), GBC_A.end());
    ASSERT_EQ(write(master, in.data(), in.size()), (ssize_t)in.size());
    htk_status_t s;
    htk_gbc_t g;
    ASSERT_TRUE(wait_valid(&u, &s, &g));
    EXPECT_FLOAT_EQ(s.roll, 0x0D13 * 180.0f / 32768.0f);
    EXPECT_FLOAT_EQ(s.pitch, 0x1311 * 180.0f / 32768.0f);
    EXPECT_EQ(s.status[0], 0x81);
    EXPECT_EQ(bytes(g.raw, g.raw + 10), GBC_A);

    // The acce frame ends in 0A F9: no NL to CR-NL on the way out.
    ASSERT_EQ(htk_send_command(u.fd, HTK_CMD_ACCE), 0);
    EXPECT_EQ(read_master(master, 16),
              bytes({0xC5, 0x6E, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0A, 0xF9}));
    uint8_t packet[16] = {0, 0, HTK_CMD_ZERO};
    ASSERT_EQ(htk_send_full_packet(u.fd, packet), 0);
    bytes zero = read_master(master, 16);
    ASSERT_EQ(zero.size(), 16u);
    EXPECT_EQ(htk_crc16(zero.data(), 16), 0);
    EXPECT_EQ(zero[2], HTK_CMD_ZERO);

    htk_stop(&u);
    EXPECT_TRUE(htk_logged(std::string("htk: started (device=") + name + ")"));
    EXPECT_TRUE(htk_logged("htk: RX thread stopped"));
    EXPECT_TRUE(htk_logged("htk: stopped"));
    EXPECT_EQ(u.fd, -1);
}

TEST(HtkUart, MissingDeviceFailsWithThePortClosed)
{
    htk_uart u;
    snprintf(u.device, sizeof u.device, "%s", "/nonexistent/ttyS3");
    EXPECT_EQ(htk_start(&u), -1);
    EXPECT_EQ(u.fd, -1);
    EXPECT_TRUE(htk_logged("htk_uart_init: open: No such file or directory"));
    EXPECT_TRUE(htk_logged("htk: failed to init UART on /nonexistent/ttyS3"));
}
