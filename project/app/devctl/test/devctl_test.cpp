// vq_devctl live in the board with the simulated K4X7 module: every event with its
// reply and side effect (sysfs node, frame seen by the module, command run, file
// removed), bad requests, the port not ready, and the clean stop.
#include "devctl_client.h"

#include "testkit.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#define SIM_LOG "/var/log/k4x7_sim.log"
#define DAEMON_OUT "/var/log/vq_devctl.out"
#define STUBS "/tmp/devctl_stubs"
#define STUB_CALLS STUBS "/calls"
#define FPGA "/sys/bus/spi/devices/spi0.0/"
#define ESP "/sys/class/misc/esp8285_ctrl/"
#define SETTINGS "/userdata/visor_menu_settings.json"

// Stand-ins for umount and mkfs.vfat, first on the daemon's PATH: each records its
// argument vector; mkfs.vfat waits the seconds in STUBS/mkfs.delay, then exits with
// the status in STUBS/mkfs.rc (0 without them).
static void write_stubs()
{
    const char *record = "#!/bin/sh\nprintf '%s' \"${0##*/}\" >> " STUB_CALLS
                         "\nfor a; do printf ' [%s]' \"$a\" >> " STUB_CALLS "; done\necho >> " STUB_CALLS "\n";
    mkdir(STUBS, 0755);
    tk_write_file(STUBS "/umount", std::string(record) + "echo 'umount: not mounted' >&2\nexit 32\n");
    tk_write_file(STUBS "/mkfs.vfat", std::string(record) + "sleep $(cat " STUBS "/mkfs.delay 2>/dev/null || echo 0)\n" +
                                             "exit $(cat " STUBS "/mkfs.rc 2>/dev/null || echo 0)\n");
    chmod(STUBS "/umount", 0755);
    chmod(STUBS "/mkfs.vfat", 0755);
}

static size_t log_size(const char *path) { return tk_read_file(path).size(); }

static pid_t start_daemon(const std::vector<std::string> &args, bool stubs = true)
{
    size_t mark = log_size("/var/log/messages");
    std::string path = std::string(stubs ? STUBS ":" : "") + getenv("PATH");
    std::vector<std::string> argv = {"env", "PATH=" + path, "vq_devctl"};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = tk_start(argv, DAEMON_OUT);
    if (pid > 0 && !tk_wait_text("/var/log/messages", "server listening on /tmp/vq_devctl.sock", TK_WAIT_MS, mark))
        return -1;
    return pid;
}

static std::string text_of(const devctl_response_t &r, size_t at = 0) { return std::string(r.msg + at); }

static bool all_zero(const devctl_response_t &r)
{
    for (char c : r.msg)
        if (c)
            return false;
    return true;
}

class Devctl : public ::testing::Test {
  protected:
    static pid_t sim, daemon;
    static void SetUpTestSuite()
    {
        write_stubs();
        sim = tk_start({"k4x7_sim"}, "/var/log/k4x7_sim.out");
        ASSERT_TRUE(tk_wait_path("/dev/ttyS5"));
        daemon = start_daemon({"-d", "/dev/ttyS5"});
        ASSERT_GT(daemon, 0);
    }
    static void TearDownTestSuite()
    {
        if (daemon > 0)
            tk_stop(daemon);
        tk_stop(sim);
    }
};
pid_t Devctl::sim = -1;
pid_t Devctl::daemon = -1;

TEST_F(Devctl, StartsWithTheLineSetUp)
{
    EXPECT_TRUE(tk_wait_syslog("VQ Device Control Daemon v2.0 starting..."));
    EXPECT_TRUE(tk_wait_syslog("K4X7 device: /dev/ttyS5"));
    EXPECT_TRUE(tk_wait_syslog("motor calib: 19 steps"));
    EXPECT_TRUE(tk_wait_syslog("[K4X7] set 1152000 baud via BOTHER"));
    EXPECT_TRUE(tk_wait_syslog("[K4X7] opened /dev/ttyS5 (baud=1152000)"));
    struct stat st;
    ASSERT_EQ(stat(DEVCTL_SOCK_PATH, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
}

// Text events: reply and the node's whole content afterwards.
TEST_F(Devctl, SwitchEventsWriteTheirNodes)
{
    struct {
        uint32_t event;
        int32_t param;
        const char *node;
        const char *content;
        const char *reply;
        const char *log;
    } cases[] = {
        {4, 5, "/sys/class/backlight/backlight_left/brightness", "76", "SET_BRIGHTNESS 5 OK", "set_brightness: ui=10% hw=76"},
        {4, 150, "/sys/class/backlight/backlight_left/brightness", "255", "SET_BRIGHTNESS 150 OK", "ui=100% hw=255"},
        {4, 70, "/sys/class/backlight/backlight_left/brightness", "195", "SET_BRIGHTNESS 70 OK", "ui=70% hw=195"},
        {5, 2, FPGA "split_enable", "1", "SET_3D_MODE 2 OK", "set_3d_mode: mode=2 -> split_enable=1"},
        {5, 0, FPGA "split_enable", "0", "SET_3D_MODE 0 OK", "set_3d_mode: mode=0 -> split_enable=0"},
        {17, 1, FPGA "out1_enable", "1", "SET_OUT1_EN 1 OK", "set_out1_enable: 1"},
        {18, 0, FPGA "out2_enable", "0", "SET_OUT2_EN 0 OK", "set_out2_enable: 0"},
        {19, 1000, FPGA "out3_enable", "1000", "SET_OUT3_EN 1000 OK", "set_out3_enable: 1000"},
        {20, 1, FPGA "osd_out1_enable", "1", "SET_OSD_OUT1_EN 1 OK", "set_osd_out1_enable: 1"},
        {21, -1, FPGA "osd_out2_enable", "-1", "SET_OSD_OUT2_EN -1 OK", "set_osd_out2_enable: -1"},
        {22, 12345, FPGA "osd_out3_enable", "12345", "SET_OSD_OUT3_EN 12345 OK", "set_osd_out3_enable: 12345"},
        {23, 0, FPGA "video_input", "0", "SET_VIDEO_INPUT 0 OK", "set_video_input: 0"},
        {24, 0, ESP "bind", "1", "ESP_BIND OK", "esp_bind: triggering 3x power cycle"},
        {26, 5, ESP "chip_en", "1", "ESP_SET_POWER 5 OK", "esp_set_power: on"},
        {26, 0, ESP "chip_en", "0", "ESP_SET_POWER 0 OK", "esp_set_power: off"},
    };
    for (const auto &c : cases) {
        tk_write_file(c.node, "x\n");
        devctl_response_t r;
        EXPECT_EQ(devctl_cli(c.event, c.param, &r), 0) << c.reply;
        EXPECT_EQ(text_of(r), c.reply);
        EXPECT_EQ(tk_read_file(c.node), c.content) << c.reply;
        EXPECT_TRUE(tk_wait_syslog(c.log)) << c.log;
    }
}

TEST_F(Devctl, NoteEventsAnswerOk)
{
    struct {
        uint32_t event;
        const char *reply, *log;
    } cases[] = {
        {6, "SET_OSD_LATENCY 1 OK", "set_osd_latency: enable=1"},
        {7, "SET_OSD_DISTANCE 1 OK", "set_osd_distance: enable=1"},
        {8, "SET_DURATION 1 OK", "set_duration: index=1"},
    };
    for (const auto &c : cases) {
        devctl_response_t r;
        EXPECT_EQ(devctl_cli(c.event, 1, &r), 0);
        EXPECT_EQ(text_of(r), c.reply);
        EXPECT_TRUE(tk_wait_syslog(c.log));
    }
}

TEST_F(Devctl, ModuleEventsReachTheModule)
{
    struct {
        uint32_t event;
        int32_t param;
        const char *reply;
        const char *frame; // as the module logs it
    } cases[] = {
        {1, 7, "SET_CHANNEL 7 OK", "rx AB 68 02 07 6D"},
        {3, 2, "SET_POWER 2 OK", "rx AB 70 02 02 70"},
    };
    for (const auto &c : cases) {
        devctl_response_t r;
        EXPECT_EQ(devctl_cli(c.event, c.param, &r), 0) << c.reply;
        EXPECT_EQ(text_of(r), c.reply);
        EXPECT_TRUE(tk_wait_text(SIM_LOG, c.frame)) << c.frame;
    }
    devctl_response_t r;
    ASSERT_EQ(devctl_cli(14, 0, &r), 0);
    EXPECT_EQ(r.msg[0], 1);
    EXPECT_EQ(text_of(r, 1), "GET_CHANNEL_MODE OK mode=1");

    ASSERT_EQ(devctl_cli(15, 0, &r), 0);
    EXPECT_EQ(r.msg[0], 2);
    EXPECT_EQ(text_of(r, 1), "GET_TX_POWER OK power=2");
    EXPECT_TRUE(tk_wait_text(DAEMON_OUT, "[DEVCTL] GET_TX_POWER: calling k4x7_get_tx_power...\n"
                                         "[DEVCTL] GET_TX_POWER: result=0 power=2\n"));

    ASSERT_EQ(devctl_cli(16, 0, &r), 0);
    const uint8_t osd[] = {0x0D, 0x13, 0x00, 0x00, 0x0A, 0x11, 7, 1, 4, 42, 35};
    EXPECT_EQ(memcmp(r.msg, osd, sizeof osd), 0);
    for (size_t i = sizeof osd; i < sizeof r.msg; i++)
        EXPECT_EQ(r.msg[i], 0) << i;

    EXPECT_EQ(devctl_cli(2, 0, &r), 0);
    EXPECT_EQ(text_of(r), "SET_AUTO_CHANNEL OK");
    EXPECT_TRUE(tk_wait_text(SIM_LOG, "rx AB 6A 01 6B"));
    ASSERT_EQ(devctl_cli(14, 0, &r), 0);
    EXPECT_EQ(text_of(r, 1), "GET_CHANNEL_MODE OK mode=0");

    EXPECT_EQ(tk_board("link down"), "OK link down");
    ASSERT_EQ(devctl_cli(16, 0, &r), 0);
    EXPECT_EQ(r.msg[7], 0);
    EXPECT_EQ(tk_board("link up"), "OK link up");
}

TEST_F(Devctl, QueryPayloads)
{
    devctl_response_t r;
    ASSERT_EQ(devctl_cli(11, 0, &r), 0);
    const char version[22] = {0x11, 0x13, 'K', '4', 'X', '7', '-', 'A', 'I', 'R', 0x0D, 0x0A,
                              'K', '4', 'X', '7', '-', 'G', 'N', 'D', 0, 0};
    EXPECT_EQ(memcmp(r.msg, version, sizeof version), 0);
    EXPECT_TRUE(tk_wait_syslog("ground_product=K4X7-GND air_fw=17 ground_fw=19"));

    ASSERT_EQ(devctl_cli(12, 0, &r), 0);
    const char ids[32] = {0x4B, 0x34, 0x0D, 0x0A, 0x11, 0x13, 0x41, 0x31, 0x00, 0x7F, (char)0x80, (char)0xFF,
                          0x0D, 0x0D, 0x0A, 0x0A, 'G', 'N', 'D', '-', 0x13, 0x11, 0x0A, 0x0D,
                          '0', '1', '2', '3', 0, 0, 0, 0};
    EXPECT_EQ(memcmp(r.msg, ids, sizeof ids), 0);

    ASSERT_EQ(devctl_cli(13, 0, &r), 0);
    devctl_signal_levels_t levels;
    memcpy(&levels, r.msg, sizeof levels);
    EXPECT_EQ(levels.air[0], 0x0A);
    EXPECT_EQ(levels.air[3], 0x0D);
    EXPECT_EQ(levels.ground[2], 0x11);
    EXPECT_EQ(levels.ground[0], 0x13);
}

TEST_F(Devctl, ModuleFailuresAnswerFail)
{
    ASSERT_EQ(tk_board("link fault silent"), "OK fault silent");
    devctl_response_t r;
    EXPECT_EQ(devctl_cli(1, 3, &r), -1);
    EXPECT_EQ(text_of(r), "SET_CHANNEL 3 FAIL");
    EXPECT_TRUE(tk_wait_syslog("response: event_type=1 result=-1 msg=SET_CHANNEL 3 FAIL"));
    EXPECT_EQ(devctl_cli(2, 0, &r), -1);
    EXPECT_EQ(text_of(r), "SET_AUTO_CHANNEL FAIL");
    EXPECT_EQ(devctl_cli(3, 1, &r), -1);
    EXPECT_EQ(text_of(r), "SET_POWER 1 FAIL");
    for (uint32_t event : {11u, 12u, 13u, 16u}) {
        EXPECT_EQ(devctl_cli(event, 0, &r), -1) << event;
        EXPECT_TRUE(all_zero(r)) << event;
    }
    EXPECT_EQ(devctl_cli(14, 0, &r), -1);
    EXPECT_EQ(r.msg[0], 0);
    EXPECT_EQ(text_of(r, 1), "GET_CHANNEL_MODE FAIL mode=0");
    EXPECT_EQ(devctl_cli(15, 0, &r), -1);
    EXPECT_EQ(text_of(r, 1), "GET_TX_POWER FAIL power=0");
    EXPECT_TRUE(tk_wait_text(DAEMON_OUT, "[K4X7] get_tx_power: transact failed ret=-1\n"
                                         "[DEVCTL] GET_TX_POWER: result=-1 power=0\n"));
    ASSERT_EQ(tk_board("link fault wrongcmd"), "OK fault wrongcmd");
    EXPECT_EQ(devctl_cli(15, 0, &r), -1);
    EXPECT_TRUE(tk_wait_text(DAEMON_OUT, "[K4X7] get_tx_power: unexpected cmd=0x6D (expected 0x6F)\n"));
    ASSERT_EQ(tk_board("link fault short"), "OK fault short");
    EXPECT_EQ(devctl_cli(15, 0, &r), -1);
    EXPECT_TRUE(tk_wait_text(DAEMON_OUT, "[K4X7] get_tx_power: bad response data=(nil) length=1\n"));
    ASSERT_EQ(tk_board("link fault none"), "OK fault none");
    EXPECT_EQ(devctl_cli(1, 3, &r), 0);
}

TEST_F(Devctl, RadioBridgeStatus)
{
    devctl_response_t r;
    tk_write_file(ESP "led_mode", "3\n");
    ASSERT_EQ(devctl_cli(25, 0, &r), 0);
    EXPECT_EQ(r.msg[0], 3);
    EXPECT_EQ(text_of(r, 1), "ESP_STATUS led_mode=3 OK");
    EXPECT_TRUE(tk_wait_syslog("esp_get_status: led_mode=3"));

    unlink(ESP "led_mode");
    EXPECT_EQ(devctl_cli(25, 0, &r), -1);
    EXPECT_EQ(r.msg[0], 0);
    EXPECT_EQ(text_of(r, 1), "ESP_STATUS led_mode=0 FAIL");
    EXPECT_TRUE(tk_wait_syslog("read_sysfs open /sys/class/misc/esp8285_ctrl/led_mode: No such file or directory"));
    tk_write_file(ESP "led_mode", "0\n");

    unlink(ESP "bind");
    EXPECT_EQ(devctl_cli(24, 0, &r), -1);
    EXPECT_EQ(text_of(r), "ESP_BIND FAIL");
    EXPECT_TRUE(tk_wait_syslog("write_sysfs open /sys/class/misc/esp8285_ctrl/bind: No such file or directory"));
    EXPECT_FALSE(tk_wait_path(ESP "bind", true, 0)) << "a missing node is not created";
    tk_write_file(ESP "bind", "0\n");
}

TEST_F(Devctl, FormatRunsUmountThenMkfsWithoutAShell)
{
    unlink(STUB_CALLS);
    unlink(STUBS "/mkfs.rc");
    devctl_response_t r;
    ASSERT_EQ(devctl_cli(9, 0, &r), 0);
    EXPECT_EQ(text_of(r), "FORMAT_SDCARD OK");
    EXPECT_EQ(tk_read_file(STUB_CALLS), "umount [/mnt/sdcard]\nmkfs.vfat [/dev/mmcblk1p1]\n");
    EXPECT_TRUE(tk_wait_syslog("format_sdcard: starting..."));
    EXPECT_TRUE(tk_wait_syslog("format_sdcard: done"));
    EXPECT_EQ(tk_read_file(DAEMON_OUT).find("umount: not mounted"), std::string::npos);

    tk_write_file(STUBS "/mkfs.rc", "1\n");
    EXPECT_EQ(devctl_cli(9, 0, &r), -1);
    EXPECT_EQ(text_of(r), "FORMAT_SDCARD FAIL");
    EXPECT_TRUE(tk_wait_syslog("format_sdcard: mkfs failed (ret=1)"));
    unlink(STUBS "/mkfs.rc");
}

// The reply to a client that has gone meets a closed socket: no signal ends the daemon.
TEST_F(Devctl, ClientThatLeavesBeforeItsReplyLeavesTheDaemonServing)
{
    unlink(STUBS "/mkfs.rc");
    tk_write_file(STUBS "/mkfs.delay", "1\n");
    size_t mark = log_size("/var/log/messages");
    devctl_request_t req;
    devctl_request_fill(&req, DEVCTL_EVT_FORMAT_SDCARD, 0);
    int fd = tk_connect_unix(DEVCTL_SOCK_PATH);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, &req, sizeof req, MSG_NOSIGNAL), (ssize_t)sizeof req);
    ASSERT_TRUE(tk_wait_text("/var/log/messages", "format_sdcard: starting...", TK_WAIT_MS, mark));
    close(fd);
    EXPECT_TRUE(tk_wait_text("/var/log/messages", "format_sdcard: done", TK_WAIT_MS, mark));
    unlink(STUBS "/mkfs.delay");
    devctl_response_t r;
    EXPECT_EQ(devctl_cli(DEVCTL_EVT_SET_OSD_LATENCY, 1, &r), 0);
    EXPECT_EQ(text_of(r), "SET_OSD_LATENCY 1 OK");
    EXPECT_EQ(waitpid(daemon, nullptr, WNOHANG), 0) << "the daemon has ended";
}

TEST_F(Devctl, ResetSettingsRemovesTheFile)
{
    tk_write_file(SETTINGS, "{\n  \"channel\": 3\n}\n");
    devctl_response_t r;
    ASSERT_EQ(devctl_cli(10, 0, &r), 0);
    EXPECT_EQ(text_of(r), "RESET_SETTINGS OK");
    EXPECT_FALSE(tk_wait_path(SETTINGS, true, 0));
    EXPECT_TRUE(tk_wait_syslog("reset_settings: removing /userdata/visor_menu_settings.json"));
    ASSERT_EQ(devctl_cli(10, 0, &r), 0) << "a missing file counts as reset";
    EXPECT_EQ(text_of(r), "RESET_SETTINGS OK");

    ASSERT_EQ(mkdir(SETTINGS, 0755), 0);
    EXPECT_EQ(devctl_cli(10, 0, &r), -1);
    EXPECT_EQ(text_of(r), "RESET_SETTINGS FAIL");
    EXPECT_TRUE(tk_wait_syslog("reset_settings: unlink failed: "));
    rmdir(SETTINGS);
}

TEST_F(Devctl, UnknownEvents)
{
    for (uint32_t event : {0u, 27u, 0xFFFFFFFFu}) {
        devctl_response_t r;
        EXPECT_EQ(devctl_cli(event, 0, &r), -1);
        EXPECT_EQ(text_of(r), "UNKNOWN_EVENT " + std::to_string(event));
        EXPECT_TRUE(tk_wait_syslog("unknown event_type=" + std::to_string(event)));
    }
}

// Sends raw bytes on a fresh connection and returns what the daemon answers before closing.
static std::string raw_exchange(const std::string &bytes, bool half_close)
{
    int fd = tk_connect_unix(DEVCTL_SOCK_PATH);
    if (fd < 0)
        return "no connection";
    if (!bytes.empty() && send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0)
        return "send failed";
    if (half_close)
        shutdown(fd, SHUT_WR);
    char buf[128];
    size_t n = tk_read_exact(fd, buf, sizeof buf);
    close(fd);
    return std::string(buf, n);
}

TEST_F(Devctl, BadRequestsGetNoReply)
{
    devctl_request_t req;
    devctl_request_fill(&req, DEVCTL_EVT_SET_3D_MODE, 1);
    req.magic = 0x12345678;
    EXPECT_EQ(raw_exchange(std::string((char *)&req, sizeof req), false), "");
    EXPECT_TRUE(tk_wait_syslog("bad magic 0x12345678 from client"));
    EXPECT_EQ(raw_exchange(std::string((char *)&req, 10), true), "");
    EXPECT_TRUE(tk_wait_syslog("short recv: got 10 expected 88"));
    EXPECT_EQ(raw_exchange("", true), "");
    EXPECT_TRUE(tk_wait_syslog("client disconnected before sending request"));
    // A silent client is dropped after the receive time-out; the next one is served.
    EXPECT_EQ(raw_exchange("", false), "");
    EXPECT_TRUE(tk_wait_syslog("short recv: got -1 expected 88"));
    devctl_response_t r;
    EXPECT_EQ(devctl_cli(6, 0, &r), 0);
}

TEST_F(Devctl, StopsCleanlyOnSigterm)
{
    int status = tk_stop(daemon, SIGTERM);
    daemon = -1;
    EXPECT_EQ(tk_exit_code(status), 0);
    EXPECT_FALSE(tk_wait_path(DEVCTL_SOCK_PATH, true, 0));
    EXPECT_TRUE(tk_wait_syslog("[K4X7] closed"));
    EXPECT_TRUE(tk_wait_syslog("server stopped"));
}

TEST_F(Devctl, WithoutThePortOnlyModuleEventsFail)
{
    daemon = start_daemon({"-d", "/dev/ttyK4X7missing"});
    ASSERT_GT(daemon, 0);
    EXPECT_TRUE(tk_wait_syslog("failed to open K4X7 port /dev/ttyK4X7missing"));
    devctl_response_t r;
    EXPECT_EQ(devctl_cli(1, 4, &r), -1);
    EXPECT_EQ(text_of(r), "SET_CHANNEL 4 FAIL");
    EXPECT_EQ(devctl_cli(14, 0, &r), -1);
    EXPECT_TRUE(all_zero(r));
    EXPECT_EQ(devctl_cli(15, 0, &r), -1);
    EXPECT_TRUE(all_zero(r));
    EXPECT_TRUE(tk_wait_text(DAEMON_OUT, "[DEVCTL] GET_TX_POWER: k4x7 not ready\n"));
    EXPECT_EQ(devctl_cli(16, 0, &r), -1);
    EXPECT_TRUE(all_zero(r));
    EXPECT_EQ(devctl_cli(5, 1, &r), 0);
    EXPECT_EQ(text_of(r), "SET_3D_MODE 1 OK");
    EXPECT_EQ(tk_exit_code(tk_stop(daemon, SIGTERM)), 0);
    daemon = -1;
}

TEST_F(Devctl, DashDAloneUsesTheDefaultPort)
{
    size_t mark = log_size("/var/log/messages");
    daemon = start_daemon({"-d"});
    ASSERT_GT(daemon, 0);
    EXPECT_TRUE(tk_wait_text("/var/log/messages", "K4X7 device: /dev/ttyS5", TK_WAIT_MS, mark));
    devctl_response_t r;
    EXPECT_EQ(devctl_cli(14, 0, &r), 0);
}

TEST_F(Devctl, FormatEmptiesTheCardThroughTheBoardTools)
{
    tk_stop(daemon, SIGTERM);
    daemon = start_daemon({"-d", "/dev/ttyS5"}, false);
    ASSERT_GT(daemon, 0);
    pid_t card = tk_start({"sd_sim"});
    ASSERT_TRUE(tk_wait_path("/board/.frame/sd.sock"));
    ASSERT_EQ(tk_board("sd insert").rfind("OK", 0), 0u);
    ASSERT_EQ(tk_sh("mount /dev/mmcblk1p1 /mnt/sdcard && mkdir -p /mnt/sdcard/video && echo x > /mnt/sdcard/video/a.mp4"), 0);
    devctl_response_t r;
    ASSERT_EQ(devctl_cli(9, 0, &r), 0);
    EXPECT_EQ(text_of(r), "FORMAT_SDCARD OK");
    ASSERT_EQ(tk_sh("mount /dev/mmcblk1p1 /mnt/sdcard"), 0);
    EXPECT_FALSE(tk_wait_path("/mnt/sdcard/video", true, 0)) << "the card is empty after the format";
    tk_sh("umount /mnt/sdcard");
    tk_board("sd remove");
    tk_stop(card);
}
