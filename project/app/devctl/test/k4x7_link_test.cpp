// The K4X7 client against the simulated module on /dev/ttyS5: every command, the
// raw line, the line speed, the serial lock, and each failure of an exchange
// (noise, split, late, corrupt, wrong command, short, oversize, silent, dropped).
#include "k4x7.h"

#include "testkit.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#define SIM_LOG "/var/log/k4x7_sim.log"

class K4x7Link : public ::testing::Test {
  protected:
    static pid_t sim;
    k4x7_port_t port;

    static void SetUpTestSuite()
    {
        sim = tk_start({"k4x7_sim"}, "/var/log/k4x7_sim.out");
        ASSERT_GT(sim, 0);
        ASSERT_TRUE(tk_wait_path(K4X7_DEVICE));
    }
    static void TearDownTestSuite() { tk_stop(sim); }

    void SetUp() override
    {
        ASSERT_EQ(tk_board("link fault none"), "OK fault none");
        ASSERT_EQ(k4x7_open(&port, K4X7_DEVICE, K4X7_LINE_BAUD), 0);
    }
    void TearDown() override { k4x7_close(&port); }
};
pid_t K4x7Link::sim = -1;

// An exchange the simulated module answers. Its reply must come within the link's
// 100 ms window, which a busy machine can make the module miss; a missed window is asked
// again (the exchange drops a late reply before it writes), up to three times.
template <typename F> static int answered(F exchange)
{
    int rc = -1;
    for (int i = 0; i < 3 && rc != 0; i++)
        rc = exchange();
    return rc;
}

TEST_F(K4x7Link, QueriesCarryEveryByteThroughACookedLine)
{
    // Leave the line the way a cooked terminal has it: CR/LF translation, flow
    // control, stripping, canonical input. The port's own set-up must undo all of it.
    k4x7_close(&port);
    int fd = open(K4X7_DEVICE, O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    struct termios t;
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    t.c_iflag |= ICRNL | INLCR | IXON | IXOFF | ISTRIP;
    t.c_oflag |= OPOST | ONLCR;
    t.c_lflag |= ICANON | ISIG | IEXTEN | ECHO;
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
    close(fd);
    ASSERT_EQ(k4x7_open(&port, K4X7_DEVICE, K4X7_LINE_BAUD), 0);
    EXPECT_EQ(k4x7_line_speed(port.fd), K4X7_LINE_BAUD);

    uint8_t osd[K4X7_OSD_INFO_LEN];
    ASSERT_EQ(answered([&] { return k4x7_get_osd_info(&port, osd); }), 0);
    const uint8_t want_osd[] = {0x0D, 0x13, 0x00, 0x00, 0x0A, 0x11, 5, 1, 4, 42, 35};
    EXPECT_EQ(memcmp(osd, want_osd, sizeof want_osd), 0);

    k4x7_version_t v;
    ASSERT_EQ(answered([&] { return k4x7_get_version(&port, &v); }), 0);
    EXPECT_EQ(std::string(v.air_product, 10), std::string("K4X7-AIR\r\n"));
    EXPECT_STREQ(v.ground_product, "K4X7-GND");
    EXPECT_EQ(v.air_fw, 0x11);
    EXPECT_EQ(v.ground_fw, 0x13);

    k4x7_device_id_t ids;
    ASSERT_EQ(answered([&] { return k4x7_get_device_id(&port, &ids); }), 0);
    const uint8_t air_id[16] = {0x4B, 0x34, 0x0D, 0x0A, 0x11, 0x13, 0x41, 0x31,
                                0x00, 0x7F, 0x80, 0xFF, 0x0D, 0x0D, 0x0A, 0x0A};
    EXPECT_EQ(memcmp(ids.air_id, air_id, 16), 0);
    EXPECT_EQ(ids.air_id[16], 0);
    EXPECT_EQ(std::string(ids.ground_id), std::string("GND-\x13\x11\x0A\x0D" "0123"));

    uint8_t levels[K4X7_SIGNAL_LEVELS_LEN];
    ASSERT_EQ(answered([&] { return k4x7_get_signal_levels(&port, levels); }), 0);
    EXPECT_EQ(levels[0], 0x0A);
    EXPECT_EQ(levels[5], 0x50);
    EXPECT_EQ(levels[19], 0x13);
    EXPECT_EQ(levels[19 + 5], 0x4D);
}

TEST_F(K4x7Link, SettersChangeTheModuleState)
{
    uint8_t status = 0xFF, value = 0xFF;
    ASSERT_EQ(answered([&] { return k4x7_set_channel(&port, 7, &status); }), 0);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(tk_wait_text(SIM_LOG, "rx AB 68 02 07 6D"));
    uint8_t osd[K4X7_OSD_INFO_LEN];
    ASSERT_EQ(answered([&] { return k4x7_get_osd_info(&port, osd); }), 0);
    EXPECT_EQ(osd[6], 7);
    EXPECT_EQ(osd[7], 1);
    ASSERT_EQ(answered([&] { return k4x7_get_channel_mode(&port, &value); }), 0);
    EXPECT_EQ(value, 1);

    ASSERT_EQ(answered([&] { return k4x7_set_auto_channel(&port, nullptr); }), 0);
    ASSERT_EQ(answered([&] { return k4x7_get_channel_mode(&port, &value); }), 0);
    EXPECT_EQ(value, 0);

    ASSERT_EQ(answered([&] { return k4x7_set_power(&port, 2, nullptr); }), 0);
    EXPECT_TRUE(tk_wait_text(SIM_LOG, "rx AB 70 02 02 70"));
    ASSERT_EQ(answered([&] { return k4x7_get_tx_power(&port, &value); }), 0);
    EXPECT_EQ(value, 2);

    EXPECT_EQ(tk_board("link down"), "OK link down");
    ASSERT_EQ(answered([&] { return k4x7_get_osd_info(&port, osd); }), 0);
    EXPECT_EQ(osd[7], 0);
    EXPECT_EQ(tk_board("link up"), "OK link up");
    EXPECT_EQ(tk_board("link state"), "OK channel=7 mode=auto power=2 link=up fault=none");
}

TEST_F(K4x7Link, ExchangeFailuresAndRecoveries)
{
    struct {
        const char *fault;
        int rc;
    } cases[] = {
        {"noise", 0}, {"split", 0}, {"delay 30", 0}, {"late", -1}, {"corrupt", -1}, {"wrongcmd", -1},
        {"short", -1}, {"oversize", -1}, {"silent", -1},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(tk_board(std::string("link fault ") + c.fault).rfind("OK", 0), 0u) << c.fault;
        uint8_t mode = 0xEE;
        EXPECT_EQ(k4x7_get_channel_mode(&port, &mode), c.rc) << c.fault;
        EXPECT_EQ(mode != 0xEE, c.rc == 0) << c.fault;
        uint8_t osd[K4X7_OSD_INFO_LEN];
        EXPECT_EQ(k4x7_get_osd_info(&port, osd), c.rc) << c.fault;
        // A late reply must not be taken for the next exchange's answer.
        if (std::string(c.fault) == "late")
            usleep(400 * 1000);
    }
    EXPECT_TRUE(tk_wait_syslog("Checksum verification failed! calc="));

    ASSERT_EQ(tk_board("link fault drop 1"), "OK fault drop");
    uint8_t mode;
    EXPECT_EQ(k4x7_get_channel_mode(&port, &mode), -1);
    EXPECT_EQ(k4x7_get_channel_mode(&port, &mode), 0);
    EXPECT_NE(tk_board("link state").find("fault=none"), std::string::npos);
}

TEST_F(K4x7Link, ControlFramesGetNoReply)
{
    // The radio bridge's control frame (sticks centred, switches low) shares the line.
    const uint8_t rc[] = {0xAB, 0x80, 0x07, 0x00, 0x02, 0x08, 0x20, 0x80, 0x00, 0x2D};
    ASSERT_EQ(flock(port.fd, LOCK_EX), 0);
    ASSERT_EQ(write(port.fd, rc, sizeof rc), (ssize_t)sizeof rc);
    flock(port.fd, LOCK_UN);
    EXPECT_TRUE(tk_wait_text(SIM_LOG, "rx AB 80 07 00 02 08 20 80 00 2D"));
    uint8_t mode;
    EXPECT_EQ(k4x7_get_channel_mode(&port, &mode), 0);
}

TEST_F(K4x7Link, OsdChecksumQuirkIsAcceptedForTheOsdReplyOnly)
{
    ASSERT_EQ(tk_board("link fault quirk"), "OK fault quirk");
    uint8_t osd[K4X7_OSD_INFO_LEN];
    EXPECT_EQ(answered([&] { return k4x7_get_osd_info(&port, osd); }), 0);
    EXPECT_TRUE(tk_wait_syslog("[K4X7] OSD checksum off by 0x07 (firmware quirk), accepting"));
    k4x7_version_t v;
    EXPECT_EQ(k4x7_get_version(&port, &v), -1);
    EXPECT_EQ(v.air_fw, 0);
    EXPECT_EQ(v.air_product[0], 0);
}

TEST_F(K4x7Link, AWrongLineSpeedIsGarbage)
{
    // Another program sets the line to its own speed: the module reads garbage.
    ASSERT_EQ(k4x7_line_setup(port.fd, K4X7_DEVICE, 115200), 0);
    uint8_t mode;
    EXPECT_EQ(k4x7_get_channel_mode(&port, &mode), -1);
    EXPECT_TRUE(tk_wait_text(SIM_LOG, "(garbled: line at 115200 baud)"));
    ASSERT_EQ(k4x7_line_setup(port.fd, K4X7_DEVICE, K4X7_LINE_BAUD), 0);
    EXPECT_EQ(k4x7_get_channel_mode(&port, &mode), 0);
}

TEST_F(K4x7Link, ExchangeWaitsForTheSerialLock)
{
    int other = open(K4X7_DEVICE, O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    size_t mark = tk_read_file(SIM_LOG).size();
    std::atomic<int> rc{1};
    std::thread t([&] {
        uint8_t mode;
        rc = k4x7_get_channel_mode(&port, &mode);
    });
    // While another writer holds the lock, no request reaches the line.
    EXPECT_FALSE(tk_wait_text(SIM_LOG, "rx AB 6C 01 6D", 300, mark));
    flock(other, LOCK_UN);
    t.join();
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(tk_wait_text(SIM_LOG, "rx AB 6C 01 6D", TK_WAIT_MS, mark));
    close(other);
}

TEST(K4x7Open, MissingDeviceFailsAfterFiveAttempts)
{
    k4x7_port_t port;
    EXPECT_EQ(k4x7_open(&port, "/dev/ttyK4X7missing", K4X7_LINE_BAUD), -1);
    EXPECT_EQ(port.fd, -1);
    EXPECT_TRUE(tk_wait_syslog("[K4X7] open /dev/ttyK4X7missing failed (attempt 5/5)"));
    EXPECT_TRUE(tk_wait_syslog("[K4X7] open /dev/ttyK4X7missing failed after 5 retries"));
    EXPECT_TRUE(tk_wait_syslog("k4x7_open: failed to open /dev/ttyK4X7missing"));
    EXPECT_EQ(k4x7_open(nullptr, K4X7_DEVICE, K4X7_LINE_BAUD), -1);
    EXPECT_EQ(k4x7_open(&port, std::string(64, 'x').c_str(), K4X7_LINE_BAUD), -1);
}

// Started with its standard input closed, the daemon gets its port as descriptor 0.
TEST(K4x7Open, PortOnDescriptorZeroIsClosed)
{
    std::string slave;
    int master = tk_pty_open(slave);
    ASSERT_GE(master, 0);
    int saved_stdin = dup(0);
    ASSERT_GE(saved_stdin, 0);
    close(0);
    k4x7_port_t port;
    int rc = k4x7_open(&port, slave.c_str(), K4X7_LINE_BAUD);
    int fd = port.fd;
    if (rc == 0)
        k4x7_close(&port);
    bool still_open = fcntl(0, F_GETFD) >= 0;
    dup2(saved_stdin, 0);
    close(saved_stdin);
    close(master);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(fd, 0);
    EXPECT_FALSE(still_open);
    EXPECT_EQ(port.fd, -1);
}

// A scripted peer on a pty of its own answers each request with one canned reply,
// for reply lengths the module itself never sends.
static int scripted_exchange(const std::vector<uint8_t> &reply, int (*call)(k4x7_port_t *))
{
    std::string slave;
    int master = tk_pty_open(slave);
    if (master < 0)
        return -2;
    k4x7_port_t port;
    if (k4x7_open(&port, slave.c_str(), K4X7_LINE_BAUD) < 0) {
        close(master);
        return -2;
    }
    std::thread peer([&] {
        uint8_t req[8];
        if (tk_read_exact(master, req, 4) == 4 && write(master, reply.data(), reply.size()) < 0)
            return;
    });
    int rc = call(&port);
    peer.join();
    k4x7_close(&port);
    close(master);
    return rc;
}

static std::vector<uint8_t> frame_of(uint8_t cmd, std::vector<uint8_t> data)
{
    std::vector<uint8_t> out(data.size() + 4);
    out.resize(k4x7_frame_build(cmd, data.data(), data.size(), out.data(), out.size()));
    return out;
}

static k4x7_version_t last_version;
static k4x7_device_id_t last_ids;

TEST(K4x7Replies, ShortVersionAndDeviceIdLengths)
{
    auto version = [](k4x7_port_t *p) { return k4x7_get_version(p, &last_version); };
    EXPECT_EQ(scripted_exchange(frame_of(0x63, {0x21, 0x22}), version), 0);
    EXPECT_EQ(last_version.air_fw, 0x21);
    EXPECT_EQ(last_version.ground_fw, 0x22);
    EXPECT_STREQ(last_version.air_product, "");
    EXPECT_EQ(scripted_exchange(frame_of(0x63, {0x21}), version), -1);

    auto ids = [](k4x7_port_t *p) { return k4x7_get_device_id(p, &last_ids); };
    std::vector<uint8_t> data(36, 0);
    for (int i = 0; i < 16; i++) {
        data[i] = (uint8_t)('a' + i);
        data[18 + i] = (uint8_t)('A' + i);
    }
    EXPECT_EQ(scripted_exchange(frame_of(0x65, data), ids), 0);
    EXPECT_STREQ(last_ids.air_id, "abcdefghijklmnop");
    EXPECT_STREQ(last_ids.ground_id, "ABCDEFGHIJKLMNOP");
    data.pop_back();
    EXPECT_EQ(scripted_exchange(frame_of(0x65, data), ids), -1);
}

// Read calls this process has made so far.
static long read_calls()
{
    std::string io = tk_read_file("/proc/self/io");
    size_t at = io.find("syscr: ");
    return at == std::string::npos ? -1 : atol(io.c_str() + at + 7);
}

// A line that goes away (the module unplugged: its pty hung up) ends the request at
// once, before or after the request went out: the dead line is not read again and again
// until the reply window closes.
TEST(K4x7Replies, ALineThatGoesAwayEndsTheRequestAtOnce)
{
    for (bool after_request : {false, true}) {
        SCOPED_TRACE(after_request ? "gone after the request" : "gone before the request");
        std::string slave;
        int master = tk_pty_open(slave);
        ASSERT_GE(master, 0);
        k4x7_port_t port;
        ASSERT_EQ(k4x7_open(&port, slave.c_str(), K4X7_LINE_BAUD), 0);
        std::thread peer;
        if (after_request)
            peer = std::thread([master] {
                uint8_t req[4];
                tk_read_exact(master, req, sizeof req);
                close(master);
            });
        else
            close(master);
        long before = read_calls();
        uint8_t mode = 0xEE;
        EXPECT_EQ(k4x7_get_channel_mode(&port, &mode), -1);
        long reads = read_calls() - before;
        if (peer.joinable())
            peer.join();
        EXPECT_GE(before, 0);
        EXPECT_LT(reads, 20) << "the dead line was read " << reads << " times";
        EXPECT_EQ(mode, 0xEE);
        if (!after_request) {
            EXPECT_TRUE(tk_wait_syslog("[K4X7] uart_send failed: Input/output error"));
        }
        k4x7_close(&port);
    }
}
