// vq_rgbled on the simulated board: the strip files after start-up, every request of
// vq_rgbled_cli and a few raw ones, the set_led writes followed through a FIFO, the
// low-battery alarm on pwm0 as the battery falls, and the stop with all LEDs off.
#include "rgbled_client.h"
#include "testkit.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#define STRIP "/sys/class/sk6812/fpv/"
#define RAW3 "/sys/bus/iio/devices/iio:device0/in_voltage3_raw"
#define PWM0 "/sys/class/pwm/pwmchip0/pwm0/"
#define SETTINGS "/userdata/visor_menu_settings.json"

// A set_strip line: battery LEDs (0-3, 18-21) one colour, the fill another.
static std::string strip_line(const std::string &battery, const std::string &fill)
{
    std::string line;
    for (int i = 0; i < 22; i++)
        line += (i ? " " : "") + ((i < 4 || i > 17) ? battery : fill);
    return line + "\n";
}

// Follows every write to set_led: the node becomes a FIFO that this test keeps open.
class LedWrites {
  public:
    LedWrites()
    {
        unlink(STRIP "set_led");
        mkfifo(STRIP "set_led", 0666);
        fd_ = open(STRIP "set_led", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    ~LedWrites() { close(fd_); }
    // Reads lines until a whole batch (first..last index, in order) with these colours
    // per LED arrives; true when found within the bound.
    bool wait_batch(const std::vector<std::pair<int, std::string>> &expect, int timeout_ms = TK_WAIT_MS)
    {
        std::vector<std::string> want;
        for (const auto &e : expect)
            want.push_back(std::to_string(e.first) + " " + e.second);
        for (int waited = 0; waited < timeout_ms; waited += 100) {
            std::string line;
            while (next_line(line)) {
                seen_.push_back(line);
                if (seen_.size() >= want.size() &&
                    std::equal(want.begin(), want.end(), seen_.end() - (long)want.size()))
                    return true;
            }
            struct pollfd p = {fd_, POLLIN, 0};
            poll(&p, 1, 100);
        }
        return false;
    }

  private:
    bool next_line(std::string &line)
    {
        char buf[256];
        ssize_t n;
        while ((n = read(fd_, buf, sizeof buf)) > 0)
            pending_.append(buf, (size_t)n);
        size_t nl = pending_.find('\n');
        if (nl == std::string::npos)
            return false;
        line = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        return true;
    }
    int fd_;
    std::string pending_;
    std::vector<std::string> seen_;
};

static std::vector<std::pair<int, std::string>> leds(std::initializer_list<int> from_to_pairs, const std::string &colour)
{
    std::vector<std::pair<int, std::string>> out;
    auto it = from_to_pairs.begin();
    for (; it != from_to_pairs.end(); it += 2)
        for (int i = *it; i <= *(it + 1); i++)
            out.push_back({i, colour});
    return out;
}

static std::vector<std::pair<int, std::string>> full_strip(const std::string &battery, const std::string &fill)
{
    auto out = leds({0, 3}, battery);
    auto mid = leds({4, 17}, fill);
    auto end = leds({18, 21}, battery);
    out.insert(out.end(), mid.begin(), mid.end());
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

static std::string cli(const std::string &args, int *rc = nullptr)
{
    std::string out;
    int code = tk_sh("vq_rgbled_cli " + args + " 2>&1", &out);
    if (rc)
        *rc = code;
    return out;
}

static rgbled_response_t raw_request(const void *bytes, size_t n)
{
    rgbled_response_t resp{};
    resp.result = 12345;
    int fd = tk_connect_unix(RGBLED_SOCK_PATH);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(send(fd, bytes, n, MSG_NOSIGNAL), (ssize_t)n);
    tk_read_exact(fd, &resp, sizeof resp);
    close(fd);
    return resp;
}

// Each case starts from an empty syslog (the sink appends), so a line is this run's.
static void fresh_syslog() { tk_write_file("/var/log/messages", ""); }

// The daemon listens after its boot: eight battery samples 100 ms apart and the
// 5 s animation, then the usual bound.
#define BOOT_WAIT_MS (800 + 5000 + TK_WAIT_MS)

static pid_t start_daemon()
{
    fresh_syslog();
    pid_t pid = tk_start({"vq_rgbled"});
    EXPECT_GT(pid, 0);
    EXPECT_TRUE(tk_wait_syslog("[RGB-IPC] listening on /tmp/vq_rgbled.sock", BOOT_WAIT_MS));
    return pid;
}

TEST(RgbledDaemon, AnswersEveryRequestAndTurnsTheStripOffAtStop)
{
    ASSERT_EQ(tk_write_file(RAW3, "211\n"), 0); // 7.79 V: a 2S pack at 63 %, yellow
    ASSERT_EQ(tk_write_file(SETTINGS, "{\n  \"led_color\": 1,\n  \"led_effect\": 3,\n  \"led_enabled\": true\n}\n"), 0);
    LedWrites writes;
    pid_t pid = start_daemon();
    EXPECT_TRUE(tk_wait_syslog("[RGB] menu config: led_color=1 -> fill (0,50,0)"));
    // Static fill from the settings: the settle frame stays, set_led repeats it.
    EXPECT_TRUE(tk_wait_equal(STRIP "set_strip", strip_line("50 50 0", "0 50 0")));
    EXPECT_TRUE(writes.wait_batch(full_strip("50 50 0", "0 50 0")));

    EXPECT_EQ(cli("ping"), "ping -> OK\n");
    EXPECT_EQ(cli("rgb 0x32 0 50"), "rgb (50,0,50) -> OK\n");
    EXPECT_TRUE(writes.wait_batch(full_strip("50 50 0", "50 0 50")));
    EXPECT_EQ(cli("get"), "rgb=(50,0,50) is_default=0\n");
    EXPECT_EQ(cli("preset Purple"), "preset Purple -> OK\n");
    EXPECT_EQ(cli("get"), "rgb=(25,0,50) is_default=0\n");
    EXPECT_EQ(cli("preset default"), "preset default -> OK\n");
    EXPECT_EQ(cli("get"), "rgb=(0,0,50) is_default=1\n");

    // An animation: the effect thread draws the fill, set_led keeps the battery LEDs only.
    EXPECT_EQ(cli("effect Flow 0 0"), "effect Flow spd=0 bri=0 -> OK\n");
    EXPECT_EQ(cli("geteffect"), "effect=wave spd=0 bri=0\n");
    EXPECT_TRUE(writes.wait_batch(leds({0, 3, 18, 21}, "50 50 0")));
    bool animated = false;
    for (int i = 0; i < 100 && !animated; i++) {
        std::string line = tk_read_file(STRIP "set_strip");
        animated = line != strip_line("50 50 0", "0 0 50") && line.rfind("50 50 0 50 50 0 50 50 0 50 50 0 ", 0) == 0;
        usleep(50000);
    }
    EXPECT_TRUE(animated);
    EXPECT_EQ(cli("effect twinkle 200 9"), "effect twinkle spd=200 bri=9 -> OK\n");
    EXPECT_EQ(cli("geteffect"), "effect=twinkle spd=200 bri=9\n");
    EXPECT_EQ(cli("effect static"), "effect static spd=0 bri=0 -> OK\n");
    EXPECT_TRUE(writes.wait_batch(full_strip("50 50 0", "0 0 50")));
    EXPECT_EQ(cli("reset"), "reset -> OK\n");
    EXPECT_EQ(cli("geteffect"), "effect=wave spd=0 bri=0\n");
    EXPECT_EQ(cli("get"), "rgb=(0,0,50) is_default=1\n");

    // Raw requests the client would never send.
    rgbled_request_t req{};
    req.magic = 0x12345678;
    rgbled_response_t r = raw_request(&req, sizeof req);
    EXPECT_EQ(r.result, -22);
    EXPECT_STREQ(r.data, "bad magic");
    EXPECT_TRUE(tk_wait_syslog("[RGB-IPC] bad magic 0x12345678"));
    req.magic = RGBLED_MAGIC;
    req.event_type = 8;
    r = raw_request(&req, sizeof req);
    EXPECT_EQ(r.result, -95);
    EXPECT_STREQ(r.data, "unknown event");
    req.event_type = 1;
    req.param = 6;
    r = raw_request(&req, sizeof req);
    EXPECT_EQ(r.result, -22);
    EXPECT_STREQ(r.data, "bad preset");
    r = raw_request(&req, 5);
    EXPECT_EQ(r.result, 12345); // no reply at all
    EXPECT_TRUE(tk_wait_syslog("[RGB-IPC] short recv: got 5 want 32"));

    EXPECT_EQ(tk_exit_code(tk_stop(pid)), 0);
    EXPECT_TRUE(tk_wait_syslog("[RGB] shutting down, LEDs off"));
    EXPECT_EQ(tk_read_file(STRIP "set_all"), "0 0 0\n");
    EXPECT_FALSE(tk_wait_path(RGBLED_SOCK_PATH, true, 0));
    EXPECT_EQ(cli("ping"), "ping -> FAIL\n");
}

TEST(RgbledDaemon, FallingBatteryRaisesTheAlarmOnPwm0)
{
    ASSERT_EQ(tk_write_file(RAW3, "211\n"), 0);
    ASSERT_EQ(tk_write_file(SETTINGS, "{\"led_color\": 4, \"led_enabled\": false}\n"), 0);
    unlink(STRIP "set_led");
    ASSERT_EQ(tk_write_file(STRIP "set_led", ""), 0);
    pid_t pid = start_daemon();
    EXPECT_TRUE(tk_wait_syslog("[RGB] menu config: led_enabled=false -> fill blacked out"));
    EXPECT_TRUE(tk_wait_syslog("[RGB] low-batt alarm thread started (2000Hz, 3 beeps every 20s)"));
    EXPECT_EQ(tk_read_file(PWM0 "period"), "500000");
    EXPECT_EQ(tk_read_file(PWM0 "duty_cycle"), "250000");
    EXPECT_EQ(tk_read_file(PWM0 "enable"), "0");

    // 5.98 V: the smoothed voltage falls below 27 % at the second gauge pass that reads it,
    // and the third RED candidate in a row (the fourth pass, some 8 s on) turns the battery
    // red; the alarm's next check, at most 20 s later, beeps 3 x 200 ms with 500 ms pauses.
    const int gauge_pass_ms = 2000, alarm_period_ms = 20000, beeps_ms = 3 * 200 + 2 * 500;
    ASSERT_EQ(tk_write_file(RAW3, "162\n"), 0);
    EXPECT_TRUE(tk_wait_syslog("soc=0% batt=RED", tk_time_ms(4 * gauge_pass_ms)));
    EXPECT_TRUE(tk_wait_equal(STRIP "set_led", "21 50 0 0\n"));
    EXPECT_TRUE(tk_wait_syslog("[RGB] LOW-BATT alarm: 3 x 200ms beep", tk_time_ms(alarm_period_ms)));
    EXPECT_TRUE(tk_wait_equal(PWM0 "enable", "1", tk_time_ms(beeps_ms)));
    EXPECT_TRUE(tk_wait_equal(PWM0 "enable", "0", tk_time_ms(beeps_ms)));
    EXPECT_EQ(tk_read_file(STRIP "set_strip"), strip_line("50 50 0", "0 0 0")); // the settle frame, fill dark

    EXPECT_EQ(tk_exit_code(tk_stop(pid)), 0);
    EXPECT_TRUE(tk_wait_syslog("[RGB] low-batt alarm thread stopped"));
    EXPECT_EQ(tk_read_file(PWM0 "enable"), "0");
    EXPECT_EQ(tk_read_file("/sys/class/pwm/pwmchip0/unexport"), ""); // pwm0 stays for the other programs
    EXPECT_EQ(tk_read_file(STRIP "set_all"), "0 0 0\n");
}

TEST(RgbledDaemon, StopDuringTheBootAnimationStillEndsDark)
{
    ASSERT_EQ(tk_write_file(STRIP "set_all", ""), 0);
    unlink(SETTINGS);
    fresh_syslog();
    pid_t pid = tk_start({"vq_rgbled"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(tk_wait_syslog("[RGB] boot animation: fill ramp 2500 ms"));
    EXPECT_EQ(tk_exit_code(tk_stop(pid)), 0);
    EXPECT_TRUE(tk_wait_syslog("[RGB] boot animation done: fill=(0,0,50)"));
    EXPECT_EQ(tk_read_file(STRIP "set_all"), "0 0 0\n");
    EXPECT_FALSE(tk_wait_path(RGBLED_SOCK_PATH, true, 0));
}

TEST(RgbledDaemon, ASettingsFifoKeepsTheDefaults)
{
    // A FIFO where the settings file belongs is no settings file: no wait on it at start.
    unlink(SETTINGS);
    ASSERT_EQ(mkfifo(SETTINGS, 0644), 0);
    fresh_syslog();
    pid_t pid = tk_start({"vq_rgbled"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(tk_wait_syslog("[RGB] menu settings " SETTINGS " not found, keeping defaults"));
    EXPECT_TRUE(tk_wait_path(RGBLED_SOCK_PATH));
    EXPECT_EQ(tk_exit_code(tk_stop(pid)), 0);
    unlink(SETTINGS);
}
