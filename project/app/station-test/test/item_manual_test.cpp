// The operator-judged and long-running test items on the simulated board with the real
// daemons: backlight loop, LED cycle through a recording LED daemon, keys through the key
// daemon, radio-bridge pairing, head tracker, beeper, motors, fan, video input switches,
// players and the microphone.
#include <alsa/asoundlib.h>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "devctl_client.h"
#include "fake_server.h"
#include "item_kit.h"
#include "items.h"
#include "rgbled_client.h"
#include "stn_items.h"
#include "testkit.h"
#include "thumb_clip.h"

// The display hand-over is the screens'; here it is only counted.
std::atomic<int> hal_suspends{0}, hal_resumes{0};
void stn_hal_suspend() { hal_suspends++; }
void stn_hal_resume() { hal_resumes++; }

namespace {

bool has(const std::string &text, const std::string &needle) { return text.find(needle) != std::string::npos; }
bool ok_reply(const std::string &reply) { return reply.rfind("OK", 0) == 0; }

#define BL_NODE "/sys/class/backlight/backlight_left/brightness"
#define SPI(name) "/sys/bus/spi/devices/spi0.0/" name

// Runs an item on a thread of its own (for items that wait for the board).
struct background_run_t {
    item_run_t result;
    std::thread thread;
    void start(const test_item_t &item, uint8_t op, std::vector<uint8_t> payload = {})
    {
        thread = std::thread([this, &item, op, payload] { result = item_kit_run(item, op, payload); });
    }
    item_run_t &join()
    {
        thread.join();
        return result;
    }
};

// Items that need no daemon, or find none.
TEST(ItemsWithoutDaemons, FailOrStayUntested)
{
    const struct { const test_item_t *item; std::vector<uint8_t> payload; int rc, result; const char *msg; } cases[] = {
        {&item_backlight, {}, -1, FAIL, "vq_devctl 调用失败"},
        {&item_fpv_link, {}, -1, FAIL, "devctl 调用失败"},
        {&item_dp_cast, {}, -1, FAIL, "devctl OUT2 使能失败"},
        {&item_keys, {}, -1, FAIL, "无法连接 vq_keyboard (127.0.0.1:22345)"},
        {&item_head_tracker, {}, 0, UNTEST, "vq_htk daemon 未运行 或 shm 不可用"},
        {&item_display, {}, -1, ERROR, "未找到播放器"},
        {&item_mic, {}, -1, ERROR, "ALSA 设备打开失败"},
        {&item_mipi_src, {2}, -1, FAIL, "无效的 mode 参数"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.item->name_en);
        item_run_t r = item_kit_run(*c.item, 3, c.payload);
        EXPECT_EQ(r.rc, c.rc) << r.log;
        EXPECT_EQ(r.ctx.result, c.result);
        EXPECT_STREQ(r.ctx.msg, c.msg);
    }
}

class WithDevctl : public ::testing::Test {
  protected:
    static pid_t sim, devctl;
    static void SetUpTestSuite()
    {
        sim = tk_start({"k4x7_sim"}, "/var/log/k4x7_sim.out");
        ASSERT_TRUE(tk_wait_path("/dev/ttyS5"));
        size_t mark = tk_read_file("/var/log/messages").size();
        devctl = tk_start({"vq_devctl", "-d", "/dev/ttyS5"}, "/var/log/vq_devctl.out");
        ASSERT_TRUE(tk_wait_text("/var/log/messages", "server listening on /tmp/vq_devctl.sock", TK_WAIT_MS, mark));
    }
    static void TearDownTestSuite()
    {
        tk_stop(devctl);
        tk_stop(sim);
    }
};
pid_t WithDevctl::sim = -1, WithDevctl::devctl = -1;

TEST_F(WithDevctl, BacklightLoopStepsUntilStoppedAndRestsAt80)
{
    ASSERT_EQ(devctl_set_brightness(80), 0);
    std::string at80 = tk_read_file(BL_NODE);
    ASSERT_EQ(devctl_set_brightness(100), 0);
    std::string at100 = tk_read_file(BL_NODE);

    EXPECT_EQ(bl_loop_stop(), 0); // nothing runs yet
    item_run_t r = item_kit_run(item_backlight, 3);
    EXPECT_EQ(r.rc, 0);
    EXPECT_STREQ(r.ctx.msg, "背光循环中，收到下一条指令后停止");
    EXPECT_TRUE(tk_wait_equal(BL_NODE, at100)); // 0, 50, 100 ...
    // A second run stops the first loop before it starts its own.
    r = item_kit_run(item_backlight, 3);
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(tk_wait_equal(BL_NODE, at100));
    EXPECT_EQ(bl_loop_stop(), 1);
    EXPECT_EQ(tk_read_file(BL_NODE), at80);
    EXPECT_EQ(bl_loop_stop(), 0);
}

// The link and the screens' runner may stop the same worker at once: one of them joins it.
TEST_F(WithDevctl, BacklightLoopStoppedFromTwoThreadsAtOnceIsJoinedOnce)
{
    for (int round = 0; round < 10; round++) {
        SCOPED_TRACE(round);
        test_ctx_t ctx{};
        ctx.fd = -1;
        ctx.op = 3;
        ASSERT_EQ(test_mgr_run(&item_backlight, &ctx), 0);
        std::atomic<int> stopped{0};
        std::thread link([&] { stopped += bl_loop_stop(); });
        std::thread screens([&] { stopped += bl_loop_stop(); });
        link.join();
        screens.join();
        EXPECT_EQ(stopped, 1);
    }
}

TEST_F(WithDevctl, FpvLinkAndDpCastEnableTheOutputs)
{
    tk_write_file(SPI("video_input"), "1\n");
    tk_write_file(SPI("out2_enable"), "0\n");
    tk_write_file(SPI("osd_out2_enable"), "0\n");
    item_run_t r = item_kit_run(item_fpv_link, 3);
    EXPECT_EQ(r.rc, 0) << r.log;
    EXPECT_STREQ(r.ctx.msg, "视频输入已切至图传，请人工目视待机画面");
    EXPECT_TRUE(tk_wait_equal(SPI("video_input"), "0")) << tk_read_file(SPI("video_input"));
    r = item_kit_run(item_dp_cast, 3);
    EXPECT_EQ(r.rc, 0) << r.log;
    EXPECT_STREQ(r.ctx.detail, "另一副眼镜正常显示 = PASS");
    EXPECT_TRUE(tk_wait_equal(SPI("out2_enable"), "1")) << tk_read_file(SPI("out2_enable"));
    EXPECT_TRUE(tk_wait_equal(SPI("osd_out2_enable"), "1"));
}

TEST(MipiSrcItem, SwitchesTheInputAndPulsesTheFpgaReset)
{
    const char *reset = "/sys/bus/i2c/devices/i2c-3/3-0030/hw_reset";
    for (const char *n : {SPI("osd_out1_enable"), SPI("osd_out2_enable"), SPI("osd_out3_enable")})
        tk_write_file(n, "0\n");
    tk_write_file(reset, "");
    item_run_t r = item_kit_run(item_mipi_src, 3, {1});
    EXPECT_EQ(r.rc, 0) << r.log;
    EXPECT_EQ(tk_read_file(SPI("video_input")), "1");
    EXPECT_EQ(tk_read_file(reset), "1");
    for (const char *n : {SPI("osd_out1_enable"), SPI("osd_out2_enable"), SPI("osd_out3_enable")})
        EXPECT_EQ(tk_read_file(n), "1") << n;
    EXPECT_TRUE(has(r.log, "[STN][I] [MIPI] video_input -> 1 (SoC)"));
    EXPECT_STREQ(r.ctx.msg, "视频输入已切回 SoC 画面");

    // No payload: the FPGA/MIPI source; without vq_devctl OUT1 is enabled directly.
    tk_write_file(SPI("osd_out1_enable"), "0\n");
    r = item_kit_run(item_mipi_src, 3);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(tk_read_file(SPI("video_input")), "0");
    EXPECT_TRUE(has(r.log, "[STN][W] [MIPI] devctl_set_out_enable failed, try sysfs fallback"));
    EXPECT_EQ(tk_read_file(SPI("osd_out1_enable")), "1");
    EXPECT_STREQ(r.ctx.msg, "视频输入已切至 FPGA/MIPI 发射源");

    ASSERT_EQ(rename("/sys/bus/i2c/devices/i2c-3/3-0030", "/sys/bus/i2c/devices/i2c-3/3-0030.away"), 0);
    r = item_kit_run(item_mipi_src, 3, {1});
    rename("/sys/bus/i2c/devices/i2c-3/3-0030.away", "/sys/bus/i2c/devices/i2c-3/3-0030");
    EXPECT_EQ(r.rc, -1);
    EXPECT_STREQ(r.ctx.msg, "FPGA hw_reset 失败");
}

class LedItem : public ::testing::Test {
  protected:
    fake_server_t srv;
    void SetUp() override
    {
        ASSERT_EQ(fake_server_start(&srv, RGBLED_SOCK_PATH, RGBLED_REQUEST_SIZE), 0);
        std::string ok(RGBLED_RESPONSE_SIZE, '\0');
        fake_server_set_reply(&srv, ok.data(), ok.size());
    }
    void TearDown() override
    {
        led_cycle_stop();
        fake_server_stop(&srv);
    }
    // Colours (0xRRGGBB) of the SET_FILL_RGB requests so far.
    std::vector<int> colours()
    {
        std::vector<int> out;
        for (const std::string &req : fake_server_requests(&srv)) {
            rgbled_request_t r;
            memcpy(&r, req.data(), sizeof r);
            if (r.event_type == RGBLED_OP_SET_FILL_RGB)
                out.push_back(r.param);
        }
        return out;
    }
};

TEST_F(LedItem, OffSendsStaticEffectThenBlackOnTheWire)
{
    item_run_t r = item_kit_run(item_led, 3, {0});
    EXPECT_STREQ(r.ctx.msg, "LED 停止，已关灯");
    std::vector<std::string> reqs = fake_server_requests(&srv);
    ASSERT_EQ(reqs.size(), 2u);
    // Static effect (6, effect 0), then colour 0,0,0 (2): magic "LRQV", event, param, speed, brightness.
    std::string effect(32, '\0'), black(32, '\0');
    const uint8_t head_effect[] = {0x4C, 0x52, 0x51, 0x56, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const uint8_t head_black[] = {0x4C, 0x52, 0x51, 0x56, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    effect.replace(0, sizeof head_effect, (const char *)head_effect, sizeof head_effect);
    black.replace(0, sizeof head_black, (const char *)head_black, sizeof head_black);
    EXPECT_EQ(reqs[0], effect);
    EXPECT_EQ(reqs[1], black);
}

TEST_F(LedItem, ResetAndCycle)
{
    item_run_t r = item_kit_run(item_led, 3, {255});
    EXPECT_STREQ(r.ctx.msg, "LED 测试完成，已恢复默认");
    ASSERT_EQ(fake_server_requests(&srv).size(), 1u);
    EXPECT_EQ(fake_server_requests(&srv)[0].substr(4, 4), std::string("\x04\0\0\0", 4));

    r = item_kit_run(item_led, 3, {1});
    EXPECT_STREQ(r.ctx.msg, "LED 循环已启动");
    EXPECT_TRUE(fake_server_wait_served(&srv, 1 + 2 * 5, TK_WAIT_MS)); // a whole round of five colours
    std::vector<int> got = colours();
    ASSERT_GE(got.size(), 5u);
    EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + 5),
              (std::vector<int>{0x500000, 0x005000, 0x000050, 0x505050, 0x000000}));

    // A new run ends the cycle at once, not after its one-second step.
    r = item_kit_run(item_led, 3, {0});
    size_t after = fake_server_requests(&srv).size();
    usleep(1500000);
    EXPECT_EQ(fake_server_requests(&srv).size(), after);
    EXPECT_EQ(colours().back(), 0);
}

TEST(KeysItem, EightPressesPassSevenFailWithTheirMask)
{
    pid_t kb = tk_start({"vq_keyboard"}, "/var/log/vq_keyboard.out");
    ASSERT_TRUE(tk_wait_path("/tmp/vq_keyboard.sock"));
    int probe = tk_connect_tcp(22345);
    ASSERT_GE(probe, 0);
    close(probe);
    // Waits until the item's subscription has reached the key daemon.
    auto subscribed = [](size_t mark) {
        return tk_wait_text("/var/log/messages", "SUBSCRIBE: fd=", TK_WAIT_MS, mark);
    };
    const char *keys[] = {"LEFT_UP", "LEFT_DOWN", "OK", "RIGHT_UP", "RIGHT_DOWN", "3D_SELECT", "BACK", "REC"};

    background_run_t run;
    size_t mark = tk_read_file("/var/log/messages").size();
    run.start(item_keys, 3);
    ASSERT_TRUE(subscribed(mark));
    // A short press is held 300 ms, below the key daemon's 501 ms long press: the daemon
    // needs three of its 20 ms readings within it, which a busy machine can delay by more
    // than a shorter press lasts.
    for (const char *k : keys) {
        ASSERT_TRUE(ok_reply(tk_board(std::string("press ") + k + " 300")));
        usleep(500000);
    }
    item_run_t &r = run.join();
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.ctx.result, PASS) << r.log;
    EXPECT_EQ(r.resp_bytes(), std::vector<uint8_t>{0x00});
    EXPECT_STREQ(r.ctx.detail, "captured_mask=0xFF want=0xFF (8/8)");

    // Seven keys, OK held long (pressed once, then held): 0x01 and the mask without REC.
    // The window stays open while the presses go in, however long the board takes for
    // them; then it is set to end the usual bound after the last one.
    item_timing.keys_window_s = 3600;
    background_run_t run7;
    mark = tk_read_file("/var/log/messages").size();
    time_t opened = time(nullptr);
    run7.start(item_keys, 3);
    ASSERT_TRUE(subscribed(mark));
    for (int i = 0; i < 7; i++) {
        ASSERT_TRUE(ok_reply(tk_board(std::string("press ") + keys[i] + (i == 2 ? " 1200" : " 300"))));
        usleep(i == 2 ? 1400000 : 500000);
    }
    __atomic_store_n(&item_timing.keys_window_s, (int)(time(nullptr) - opened) + TK_WAIT_MS / 1000,
                     __ATOMIC_RELAXED);
    item_run_t &r7 = run7.join();
    item_timing.keys_window_s = 30;
    EXPECT_EQ(r7.ctx.result, FAIL);
    EXPECT_EQ(r7.resp_bytes(), (std::vector<uint8_t>{0x01, 0x7F}));
    EXPECT_STREQ(r7.ctx.detail, "captured_mask=0x7F want=0xFF (7/8)");
    EXPECT_TRUE(has(r7.log, "已捕获 OK (3/8)"));
    EXPECT_EQ(r7.log.find("已捕获 OK"), r7.log.rfind("已捕获 OK")); // the held key once
    tk_stop(kb);
}

TEST(Esp82Item, PairsWhenTheLinkConnectsAndTimesOutOtherwise)
{
    item_timing.esp82_poll_ms = 50;
    item_timing.esp82_polls = 400;
    tk_write_file("/sys/class/misc/esp8285_ctrl/led_mode", "2\n");
    tk_write_file("/sys/class/misc/esp8285_ctrl/bind", "0\n");
    background_run_t run;
    run.start(item_esp82, 3);
    ASSERT_TRUE(tk_wait_equal("/sys/class/misc/esp8285_ctrl/bind", "1"));
    tk_write_file("/sys/class/misc/esp8285_ctrl/led_mode", "3\n");
    item_run_t &r = run.join();
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.resp_bytes(), (std::vector<uint8_t>{0x00, 0x03}));
    EXPECT_STREQ(r.ctx.msg, "ESP82 配对成功");

    item_timing.esp82_polls = 4;
    tk_write_file("/sys/class/misc/esp8285_ctrl/led_mode", "2\n");
    r = item_kit_run(item_esp82, 3);
    EXPECT_EQ(r.rc, -1);
    EXPECT_TRUE(has(r.log, "led_mode=2 (bind)"));
    EXPECT_EQ(r.resp_bytes(), (std::vector<uint8_t>{0x01, 0x02}));
    tk_write_file("/sys/class/misc/esp8285_ctrl/led_mode", "1\n");
    r = item_kit_run(item_esp82, 3);
    EXPECT_STREQ(r.ctx.msg, "ESP82 配对超时");
    EXPECT_STREQ(r.ctx.detail, "超时 200ms, 最后 led_mode=1 (disconnected)");
    EXPECT_EQ(r.resp_bytes(), (std::vector<uint8_t>{0x01, 0x01}));
    ASSERT_EQ(rename("/sys/class/misc/esp8285_ctrl/bind", "/sys/class/misc/esp8285_ctrl/bind.away"), 0);
    r = item_kit_run(item_esp82, 3);
    rename("/sys/class/misc/esp8285_ctrl/bind.away", "/sys/class/misc/esp8285_ctrl/bind");
    EXPECT_EQ(r.ctx.result, ERROR);
    EXPECT_STREQ(r.ctx.msg, "esp8285_ctrl sysfs 不存在");
    item_timing.esp82_poll_ms = 500;
    item_timing.esp82_polls = 600;
}

TEST(HeadTrackerItem, ReadsAnglesFromTheDaemon)
{
    pid_t sim = tk_start({"htk_sim"}, "/var/log/htk_sim.out");
    ASSERT_TRUE(tk_wait_path("/board/.frame/htk.sock"));
    ASSERT_TRUE(ok_reply(tk_board("htk angles 10 -20 30")));
    pid_t daemon = tk_start({"vq_htk_daemon"}, "/var/log/vq_htk_daemon.out");
    ASSERT_TRUE(tk_wait_path("/dev/shm/vq_htk_shm"));
    item_run_t r;
    for (int i = 0; i < 50; i++) { // the first status frames may still be on their way
        r = item_kit_run(item_head_tracker, 3);
        if (r.ctx.result == PASS)
            break;
    }
    EXPECT_EQ(r.ctx.result, PASS) << r.log;
    EXPECT_STREQ(r.ctx.detail, "shm OK, angles valid=1 roll=10.0 pitch=-20.0 yaw=30.0");
    EXPECT_EQ(r.resp_bytes(), std::vector<uint8_t>{0x00});
    tk_stop(daemon);
    tk_stop(sim);
}

TEST(BuzzerItem, BeepsInTheBackgroundAndStopsOnRequest)
{
    item_run_t r = item_kit_run(item_buzzer, 3);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.resp_bytes(), std::vector<uint8_t>{0x00});
    EXPECT_TRUE(tk_wait_equal("/sys/class/pwm/pwmchip0/pwm0/enable", "1"));
    testing::internal::CaptureStdout();
    test_buzzer_stop();
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(has(log, "[STN][I] buzzer_thread: exit (stop=1)"));
    EXPECT_TRUE(has(log, "[STN][I] test_buzzer_stop: joined"));
    EXPECT_EQ(tk_read_file("/sys/class/pwm/pwmchip0/pwm0/enable"), "0");
    EXPECT_EQ(tk_read_file("/sys/class/pwm/pwmchip0/pwm0/period"), "500000"); // 2 kHz
}

TEST(BuzzerItem, StoppedFromTwoThreadsAtOnceIsJoinedOnce)
{
    for (int round = 0; round < 10; round++) {
        SCOPED_TRACE(round);
        test_ctx_t ctx{};
        ctx.fd = -1;
        ctx.op = 3;
        ASSERT_EQ(test_mgr_run(&item_buzzer, &ctx), 0);
        ASSERT_TRUE(tk_wait_equal("/sys/class/pwm/pwmchip0/pwm0/enable", "1"));
        testing::internal::CaptureStdout();
        std::thread link(test_buzzer_stop), screens(test_buzzer_stop);
        link.join();
        screens.join();
        std::string log = testing::internal::GetCapturedStdout();
        size_t first = log.find("test_buzzer_stop: joined");
        EXPECT_NE(first, std::string::npos) << log;
        EXPECT_EQ(log.find("test_buzzer_stop: joined", first + 1), std::string::npos) << log;
    }
}

TEST(MotorAndFanItems, SweepAndRunInTheBackground)
{
    const char *m2 = "/sys/class/stepmotor/stepmotor2/position";
    item_run_t r = item_kit_run(item_diopter_motor, 3);
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(tk_wait_equal(m2, "110\n"));
    EXPECT_TRUE(tk_wait_equal(m2, "0\n"));
    EXPECT_EQ(tk_read_file("/sys/class/stepmotor/stepmotor1/position"), "0\n");

    tk_write_file("/sys/class/hwmon/hwmon0/fan1_input", "4200\n");
    r = item_kit_run(item_fan, 3);
    EXPECT_STREQ(r.ctx.detail, "rpm=4200 ctrl=/sys/class/fan/fan1/duty");
    EXPECT_TRUE(tk_wait_equal("/sys/class/fan/fan1/duty", "255\n"));
    EXPECT_TRUE(tk_wait_equal("/sys/class/fan/fan1/duty", "0\n"));

    // Without the fan class: the hwmon PWM.
    ASSERT_EQ(rename("/sys/class/fan/fan1/duty", "/sys/class/fan/fan1/duty.away"), 0);
    r = item_kit_run(item_fan, 3);
    EXPECT_STREQ(r.ctx.detail, "rpm=4200 ctrl=/sys/class/hwmon/hwmon0/pwm1");
    EXPECT_TRUE(tk_wait_equal("/sys/class/hwmon/hwmon0/pwm1", "255\n"));
    EXPECT_TRUE(tk_wait_equal("/sys/class/hwmon/hwmon0/pwm1_enable", "2\n"));
    EXPECT_EQ(tk_read_file("/sys/class/hwmon/hwmon0/pwm1"), "0\n");
    // No control at all: still PASS for the operator to judge.
    ASSERT_EQ(rename("/sys/class/hwmon/hwmon0/pwm1", "/sys/class/hwmon/hwmon0/pwm1.away"), 0);
    r = item_kit_run(item_fan, 3);
    rename("/sys/class/hwmon/hwmon0/pwm1.away", "/sys/class/hwmon/hwmon0/pwm1");
    EXPECT_EQ(r.ctx.result, PASS);
    EXPECT_STREQ(r.ctx.detail, "rpm=4200 ctrl=-");
    EXPECT_TRUE(has(r.log, "未找到风扇控制节点，人工判定"));
    rename("/sys/class/fan/fan1/duty.away", "/sys/class/fan/fan1/duty");

    ASSERT_EQ(rename(m2, "/sys/class/stepmotor/stepmotor2/position.away"), 0);
    EXPECT_STREQ(item_kit_run(item_diopter_motor, 3).ctx.msg, "stepmotor sysfs 不存在");
    rename("/sys/class/stepmotor/stepmotor2/position.away", m2);
}

// A node replaced by a FIFO that the test holds open: every value written to it, in order.
struct node_fifo_t {
    std::string path;
    int fd = -1;
    explicit node_fifo_t(const std::string &p) : path(p)
    {
        rename(path.c_str(), (path + ".away").c_str());
        if (mkfifo(path.c_str(), 0644) == 0)
            fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    }
    ~node_fifo_t()
    {
        close(fd);
        unlink(path.c_str());
        rename((path + ".away").c_str(), path.c_str());
    }
    // The next n values written (bounded waits).
    std::string next(int n)
    {
        std::string all, line;
        for (int i = 0; i < n && tk_read_line(fd, line); i++)
            all += line + " ";
        return all;
    }
    // True when nothing more is written within ms.
    bool quiet(int ms)
    {
        struct pollfd p = {fd, POLLIN, 0};
        return poll(&p, 1, ms) == 0;
    }
};

// A second run while the first one's worker still works takes the fan or the motors
// over: the first worker writes nothing more, so the second's run is not cut short.
TEST(MotorAndFanItems, ASecondRunSupersedesTheFirstWorker)
{
    {
        node_fifo_t m1("/sys/class/stepmotor/stepmotor1/position"), m2("/sys/class/stepmotor/stepmotor2/position");
        ASSERT_GE(m1.fd, 0);
        ASSERT_GE(m2.fd, 0);
        // The second sweep starts long before the first would reach the second motor.
        EXPECT_EQ(item_kit_run(item_diopter_motor, 3).rc, 0);
        EXPECT_EQ(item_kit_run(item_diopter_motor, 3).rc, 0);
        EXPECT_EQ(m2.next(3), "0 110 0 ");
        EXPECT_TRUE(m2.quiet(1500));
    }
    {
        node_fifo_t duty("/sys/class/fan/fan1/duty");
        ASSERT_GE(duty.fd, 0);
        EXPECT_EQ(item_kit_run(item_fan, 3).ctx.result, PASS);
        EXPECT_EQ(duty.next(2), "255 255 "); // the item, then its worker
        EXPECT_EQ(item_kit_run(item_fan, 3).ctx.result, PASS);
        EXPECT_EQ(duty.next(3), "255 255 0 ");
        EXPECT_TRUE(duty.quiet(1500));
    }
}

TEST(PlayerItems, DisplayPlaysFiveSecondsAndVideoLinkGivesTheDisplayBack)
{
    ASSERT_EQ(item_kit_usr_bin("mpv", "/oem/host-tools/mpv"), 0);
    item_run_t r = item_kit_run(item_display, 3);
    EXPECT_EQ(r.rc, -1);
    EXPECT_STREQ(r.ctx.msg, "样片不存在");
    EXPECT_STREQ(r.ctx.detail, "sample=/oem/factory/display_test.mp4 不可读");

    tk_write_file("/tmp/sample.mp4", "not really a video");
    r = item_kit_run_text(item_display, 3, "/tmp/sample.mp4");
    EXPECT_EQ(r.rc, 0) << r.log;
    EXPECT_STREQ(r.ctx.detail, "player=/usr/bin/mpv sample=/tmp/sample.mp4 5s");
    EXPECT_EQ(tk_read_file("/var/log/mpv.log"), "mpv /tmp/sample.mp4\n");
    EXPECT_NE(tk_sh("pgrep -x mpv"), 0); // stopped after its 5 s

    // gst-launch-1.0 takes a pipeline: playbin with the sample as a file URI, every byte
    // outside the URI's plain set escaped, so a name cannot add pipeline elements.
    ASSERT_EQ(item_kit_usr_bin("gst-launch-1.0", "/oem/host-tools/gst-launch-1.0"), 0);
    tk_write_file("/tmp/my sample!.mp4", "not really a video");
    r = item_kit_run_text(item_display, 3, "/tmp/my sample!.mp4");
    EXPECT_EQ(r.rc, 0) << r.log;
    EXPECT_STREQ(r.ctx.detail, "player=/usr/bin/gst-launch-1.0 sample=/tmp/my sample!.mp4 5s");
    EXPECT_EQ(tk_read_file("/var/log/gst-launch-1.0.log"), "gst-launch-1.0 playbin uri=file:///tmp/my%20sample%21.mp4\n");

    // A player that cannot be started (its exec fails) or fails before the 5 s is no PASS.
    tk_write_file("/tmp/no_interpreter_player", "#!/no/such/shell\n");
    chmod("/tmp/no_interpreter_player", 0755);
    tk_write_file("/tmp/failing_player", "#!/bin/sh\nexit 3\n");
    chmod("/tmp/failing_player", 0755);
    tk_write_file("/tmp/exit127_player", "#!/bin/sh\nexit 127\n");
    chmod("/tmp/exit127_player", 0755);
    const struct {
        const char *player;
        const char *msg, *detail;
    } failing[] = {
        {"/tmp/no_interpreter_player", "fork/exec 失败", "No such file or directory"},
        {"/tmp/failing_player", "播放器异常退出", "player=/usr/bin/dvr_player sample=/tmp/sample.mp4 exit=3"},
        {"/tmp/exit127_player", "播放器异常退出", "player=/usr/bin/dvr_player sample=/tmp/sample.mp4 exit=127"},
    };
    for (const auto &c : failing) {
        SCOPED_TRACE(c.player);
        ASSERT_EQ(item_kit_usr_bin("dvr_player", c.player), 0);
        r = item_kit_run_text(item_display, 3, "/tmp/sample.mp4");
        EXPECT_EQ(r.rc, -1) << r.log;
        EXPECT_EQ(r.ctx.result, ERROR);
        EXPECT_STREQ(r.ctx.msg, c.msg);
        EXPECT_STREQ(r.ctx.detail, c.detail);
    }
    unlink("/usr/bin/dvr_player");
    unlink("/usr/bin/gst-launch-1.0");

    // dvr_player refuses a file that is no recording within the first 500 ms.
    int suspends = hal_suspends, resumes = hal_resumes;
    r = item_kit_run_text(item_video_link, 3, "/tmp/sample.mp4");
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.ctx.result, ERROR);
    EXPECT_STREQ(r.ctx.msg, "dvr_player 异常退出");
    EXPECT_EQ(hal_suspends, suspends + 1);
    EXPECT_EQ(hal_resumes, resumes + 1);
    EXPECT_EQ(g_player_pid, -1);
    r = item_kit_run(item_video_link, 3);
    EXPECT_STREQ(r.ctx.detail, "sample=/mnt/sdcard/video_test.mp4 不可读");
    EXPECT_EQ(hal_suspends, suspends + 1);

    // A real recording keeps playing after the answer; the display stays handed over.
    thumb_clip_t clip;
    clip.frames = 150;
    clip.noise = 1; // every frame costs bits: the file passes the player's 64 KB rule
    ASSERT_EQ(thumb_clip_write("/tmp/clip.mp4", clip), 0);
    r = item_kit_run_text(item_video_link, 3, "/tmp/clip.mp4");
    EXPECT_EQ(r.rc, 0) << tk_read_file("/userdata/vq_log/dvr_player.log");
    EXPECT_STREQ(r.ctx.msg, "视频播放中，收到下一条指令后停止");
    pid_t player = g_player_pid;
    ASSERT_GT(player, 0);
    EXPECT_EQ(r.ctx.detail, "sample=/tmp/clip.mp4 playing (pid=" + std::to_string(player) + ")");
    EXPECT_EQ(hal_suspends, suspends + 2);
    EXPECT_EQ(hal_resumes, resumes + 1);
    EXPECT_EQ(kill(player, 0), 0);
    g_player_pid = -1;
    EXPECT_EQ(tk_exit_code(tk_stop(player, SIGKILL)), 128 + SIGKILL);
}

// The screens run each item on a thread of its own that ends with the item; the player a
// Video Link starts there outlives that thread and ends only with the program.
TEST(PlayerItems, AVideoLinkOnAThreadThatEndsKeepsItsPlayer)
{
    thumb_clip_t clip;
    clip.frames = 150;
    clip.noise = 1;
    ASSERT_EQ(thumb_clip_write("/tmp/clip.mp4", clip), 0);
    item_run_t r;
    std::thread([&] { r = item_kit_run_text(item_video_link, 3, "/tmp/clip.mp4"); }).join();
    ASSERT_EQ(r.rc, 0) << r.log;
    pid_t player = g_player_pid;
    ASSERT_GT(player, 0);
    for (int i = 0; i < 20; i++) {
        usleep(50 * 1000);
        ASSERT_EQ(waitpid(player, nullptr, WNOHANG), 0) << "the player ended with the thread that started it";
    }
    g_player_pid = -1;
    EXPECT_EQ(tk_exit_code(tk_stop(player, SIGKILL)), 128 + SIGKILL);
}

TEST(MicItem, SilenceStillPasses)
{
    // hw:0,0 becomes the file plugin over the null device, reading zeros.
    tk_sh("mkdir -p /root");
    std::string pcm = "  @args [ CARD DEV SUBDEV ]\n"
                      "  @args.CARD { type string default \"0\" }\n"
                      "  @args.DEV { type integer default 0 }\n"
                      "  @args.SUBDEV { type integer default -1 }\n"
                      "  type file\n"
                      "  slave.pcm \"null\"\n"
                      "  file \"/dev/null\"\n"
                      "  infile \"/dev/zero\"\n"
                      "  format \"raw\"\n";
    tk_write_file("/root/.asoundrc", "pcm.!hw {\n" + pcm + "}\npcm.!plughw {\n" + pcm + "}\n");
    setenv("HOME", "/root", 1);
    snd_config_update_free_global(); // the earlier run loaded the configuration without it
    item_run_t r = item_kit_run(item_mic, 3);
    unlink("/root/.asoundrc");
    EXPECT_EQ(r.rc, 0) << r.log;
    EXPECT_EQ(r.ctx.result, PASS);
    EXPECT_STREQ(r.ctx.msg, "麦克风正常（录制成功）");
    EXPECT_STREQ(r.ctx.detail, "dev=plughw:0,0 chunks=50/50 avg_energy=0 rate=16000 ch=2");
    EXPECT_EQ(r.resp_bytes(), std::vector<uint8_t>{0x00});
}

} // namespace
