// Beeper control on the simulated board: the controller lookup by address, the
// values written to pwm0 for each call, the output on during a beep, muting, a
// missing pwm0 exported, and a cleanup that keeps pwm0.
#include "beeper_ctrl.h"
#include "testkit.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <functional>
#include <thread>
#include <syslog.h>
#include <unistd.h>
#include <vector>

#define PWM0 "/sys/class/pwm/pwmchip0/pwm0/"

static std::string node(const char *name) { return tk_read_file(std::string(PWM0) + name); }

// First, while this process has not looked the controller up yet.
TEST(BeeperLookup, NoControllerAtTheAddressFailsInit)
{
    ASSERT_EQ(tk_sh("mv /sys/class/pwm/pwmchip0/device /tmp/device.saved"), 0);
    pid_t pid = fork();
    if (pid == 0) {
        beeper_ctrl_t c{};
        _exit(beeper_init(&c) == -1 && beeper_on(&c) == -1 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_EQ(tk_sh("mv /tmp/device.saved /sys/class/pwm/pwmchip0/device"), 0);
    EXPECT_EQ(tk_exit_code(status), 0);
    EXPECT_TRUE(tk_wait_syslog("No pwmchip matches hw addr 21020000 under /sys/class/pwm"));
    EXPECT_TRUE(tk_wait_syslog("Failed to locate beeper pwmchip (hw addr 21020000)"));
}

class Beeper : public ::testing::Test {
  protected:
    beeper_ctrl_t ctrl{};
    void SetUp() override
    {
        openlog("beeper_ctrl_test", LOG_PID, LOG_LOCAL0);
        ASSERT_EQ(beeper_init(&ctrl), 0);
    }
};

TEST_F(Beeper, InitFindsTheControllerByAddressAndSetsOneKilohertz)
{
    EXPECT_TRUE(tk_wait_syslog("Resolved beeper pwmchip: /sys/class/pwm/pwmchip0 -> ../../../devices/platform/21020000.pwm"));
    EXPECT_EQ(node("polarity"), "normal");
    EXPECT_EQ(node("period"), "1000000");
    EXPECT_EQ(node("duty_cycle"), "500000");
    EXPECT_EQ(node("enable"), "0");
    EXPECT_EQ(tk_read_file("/sys/class/pwm/pwmchip0/export"), ""); // pwm0 exists already
    EXPECT_EQ(ctrl.frequency, 1000);
    EXPECT_EQ(beeper_get_volume(&ctrl), 50);
    EXPECT_EQ(beeper_get_frequency(nullptr), -1);
    EXPECT_EQ(beeper_init(nullptr), -1);
}

TEST_F(Beeper, FrequencySetsPeriodAndHalfDutyWithinRange)
{
    struct { int hz; int rc; const char *period; const char *duty; } cases[] = {
        {3000, 0, "333333", "166666"}, {100, 0, "10000000", "5000000"}, {10000, 0, "100000", "50000"},
        {99, -1, "100000", "50000"},   {10001, -1, "100000", "50000"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(beeper_set_frequency(&ctrl, c.hz), c.rc) << c.hz;
        EXPECT_EQ(node("period"), c.period) << c.hz;
        EXPECT_EQ(node("duty_cycle"), c.duty) << c.hz;
    }
    EXPECT_EQ(beeper_get_frequency(&ctrl), 10000);
}

TEST_F(Beeper, VolumeZeroSilencesAndOnStaysOff)
{
    ASSERT_EQ(beeper_on(&ctrl), 0);
    EXPECT_EQ(node("enable"), "1");
    EXPECT_EQ(ctrl.is_on, 1);
    EXPECT_EQ(beeper_set_volume(&ctrl, 101), -1);
    EXPECT_EQ(beeper_set_volume(&ctrl, 0), 0);
    EXPECT_EQ(node("enable"), "0");
    EXPECT_EQ(ctrl.is_on, 0);
    EXPECT_EQ(beeper_on(&ctrl), 0);
    EXPECT_EQ(node("enable"), "0");
    EXPECT_EQ(ctrl.is_on, 0);
    EXPECT_EQ(beeper_beep_once(&ctrl, 0), -1);
    EXPECT_EQ(beeper_beep_once(&ctrl, 5), 0);
    EXPECT_EQ(node("enable"), "0");
}

TEST_F(Beeper, BeepSeriesEndsOffWithItsCompletionLine)
{
    ASSERT_EQ(beeper_set_volume(&ctrl, 100), 0);
    EXPECT_EQ(beeper_beep(&ctrl, 0, 10, 0), -1);
    EXPECT_EQ(beeper_beep(&ctrl, 2, 0, 0), -1);
    EXPECT_EQ(beeper_beep(&ctrl, 3, 20, 10), 0);
    EXPECT_TRUE(tk_wait_syslog("Completed 3 beeps (20 ms duration, 10 ms interval)"));
    EXPECT_EQ(beeper_beep(&ctrl, 2, 10, 0), 0);
    EXPECT_TRUE(tk_wait_syslog("Completed 2 beeps (10 ms duration)"));
    EXPECT_EQ(node("enable"), "0");
    EXPECT_EQ(ctrl.is_on, 0);
}

// Every write to the nodes, in order, run together: while fn runs the nodes are
// names of one FIFO, so writes to several of them keep their order.
static std::string writes_to(const std::vector<std::string> &paths, const std::function<void()> &fn)
{
    for (const std::string &path : paths)
        if (rename(path.c_str(), (path + ".saved").c_str()) != 0)
            return "<no rename>";
    if (mkfifo(paths[0].c_str(), 0644) != 0)
        return "<no fifo>";
    for (size_t i = 1; i < paths.size(); i++)
        if (link(paths[0].c_str(), paths[i].c_str()) != 0)
            return "<no link>";
    int fd = open(paths[0].c_str(), O_RDONLY | O_NONBLOCK); // a reader: writers never block
    fn();
    std::string text;
    char buf[64];
    ssize_t n;
    while (fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0)
        text.append(buf, (size_t)n);
    if (fd >= 0)
        close(fd);
    for (const std::string &path : paths) {
        unlink(path.c_str());
        rename((path + ".saved").c_str(), path.c_str());
    }
    return text;
}

// A period below the duty cycle in force is refused by the kernel: the duty cycle
// goes to 0 first, then the period, then half of it.
TEST_F(Beeper, DutyCycleIsClearedBeforeEachPeriod)
{
    const std::vector<std::string> nodes = {PWM0 "duty_cycle", PWM0 "period"};
    beeper_ctrl_t other{};
    int rc = -1;
    EXPECT_EQ(writes_to(nodes, [&] { rc = beeper_init(&other); }), "0" "1000000" "500000");
    EXPECT_EQ(rc, 0);
    struct { int hz; int rc; const char *writes; } cases[] = {
        {3000, 0, "0" "333333" "166666"}, {100, 0, "0" "10000000" "5000000"}, {99, -1, ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(writes_to(nodes, [&] { rc = beeper_set_frequency(&ctrl, c.hz); }), c.writes) << c.hz;
        EXPECT_EQ(rc, c.rc) << c.hz;
    }
}

TEST_F(Beeper, OutputIsOnForTheBeepAndOffAfter)
{
    ASSERT_EQ(beeper_set_volume(&ctrl, 100), 0);
    std::string seen = writes_to({PWM0 "enable"}, [&] { EXPECT_EQ(beeper_beep_once(&ctrl, 10), 0); });
    EXPECT_EQ(seen, "10");
    EXPECT_EQ(ctrl.is_on, 0);
    EXPECT_TRUE(tk_wait_syslog("Completed 1 beeps (10 ms duration)"));
}

// True once another descriptor of this process names path (a thread has opened it).
static bool opened_elsewhere(const std::string &path, int own_fd)
{
    DIR *d = opendir("/proc/self/fd");
    bool found = false;
    for (struct dirent *e; d && !found && (e = readdir(d));) {
        char link[256];
        std::string at = std::string("/proc/self/fd/") + e->d_name;
        ssize_t n = readlink(at.c_str(), link, sizeof link - 1);
        found = n > 0 && atoi(e->d_name) != own_fd && std::string(link, (size_t)n) == path;
    }
    if (d)
        closedir(d);
    return found;
}

TEST_F(Beeper, MissingChannelIsExportedThenUsed)
{
    // The test plays the kernel: export is a FIFO kept full, so the beeper's write of
    // "0" waits until pwm0 has been made, as a real export makes it before it returns.
    const std::string exp = "/sys/class/pwm/pwmchip0/export";
    ASSERT_EQ(tk_sh("mv " PWM0 " /tmp/pwm0.saved && mv " + exp + " /tmp/export.saved"), 0);
    ASSERT_EQ(mkfifo(exp.c_str(), 0644), 0);
    int fd = open(exp.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    std::string junk(4096, 'x');
    while (write(fd, junk.data(), junk.size()) > 0) {
    }
    beeper_ctrl_t other{};
    int rc = 1;
    std::thread init([&] { rc = beeper_init(&other); });
    bool opened = false;
    for (int waited = 0; waited < TK_WAIT_MS && !(opened = opened_elsewhere(exp, fd)); waited += 10)
        usleep(10 * 1000);
    EXPECT_TRUE(opened);
    tk_sh("mkdir " PWM0 " && for n in period duty_cycle enable; do echo 0 > " PWM0 "$n; done && "
          "echo inversed > " PWM0 "polarity");
    std::string written;
    char buf[4096];
    for (int waited = 0; waited < TK_WAIT_MS && written.find('0') == std::string::npos; waited += 10) {
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0)
            for (ssize_t i = 0; i < n; i++)
                if (buf[i] != 'x')
                    written += buf[i];
        usleep(10 * 1000);
    }
    init.join();
    close(fd);
    EXPECT_EQ(written, "0");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(node("polarity"), "normal");
    EXPECT_EQ(node("period"), "1000000");
    EXPECT_EQ(node("enable"), "0");
    ASSERT_EQ(tk_sh("rm -rf " PWM0 " " + exp + " && mv /tmp/pwm0.saved " PWM0 " && mv /tmp/export.saved " + exp), 0);
}

TEST_F(Beeper, CleanupTurnsOffAndLeavesPwm0Exported)
{
    ASSERT_EQ(beeper_on(&ctrl), 0);
    beeper_cleanup(&ctrl);
    EXPECT_EQ(node("enable"), "0");
    EXPECT_EQ(ctrl.is_on, 0);
    EXPECT_EQ(tk_read_file("/sys/class/pwm/pwmchip0/unexport"), "");
    EXPECT_TRUE(tk_wait_syslog("Beeper control cleanup completed"));
}

TEST_F(Beeper, MissingChannelIsExportedAndABrokenOneGivenBack)
{
    ASSERT_EQ(tk_sh("mv " PWM0 " /tmp/pwm0.saved"), 0);
    beeper_ctrl_t other{};
    EXPECT_EQ(beeper_init(&other), -1); // the simulated kernel makes no pwm0 on export
    EXPECT_EQ(tk_read_file("/sys/class/pwm/pwmchip0/export"), "0");
    EXPECT_EQ(tk_read_file("/sys/class/pwm/pwmchip0/unexport"), "0");
    EXPECT_TRUE(tk_wait_syslog("Failed to set initial frequency"));
    ASSERT_EQ(tk_sh("mv /tmp/pwm0.saved " PWM0 " && : > /sys/class/pwm/pwmchip0/export && : > /sys/class/pwm/pwmchip0/unexport"), 0);
}
