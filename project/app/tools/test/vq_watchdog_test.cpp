// vq_watchdog in the board with stand-in programs under the six service names: the
// first pass with the exact start commands, one restart of a killed service, giving up
// a crashing and a failing one, the menu held stopped while a factory test program runs
// (also a menu given up), the menu's restarts after a factory start mark that do not
// count, the single-instance rule and the clean stop.
#include "testkit.h"

#include <climits>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

#define MESSAGES "/var/log/messages"
#define STANDIN "/tmp/standin/"

static const char *const services[] = {"vq_devctl", "vq_esp82_daemon", "vq_keyboard",
                                       "vq_rgbled", "vq_fpga_link_mon", "visor_menu_app"};

// Lines of the syslog from byte offset from on that hold needle.
static size_t count(const std::string &needle, size_t from = 0)
{
    std::string text = tk_read_file(MESSAGES).substr(from);
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        n++;
    return n;
}

static pid_t pid_of(const std::string &name) { return (pid_t)atol(tk_read_file("/var/run/" + name + ".pid").c_str()); }

// The pid a service's pid file names once it is a live process other than old; 0 when
// none comes. A start writes the file a moment after it has emptied it, and the 0 read
// then must never reach kill(): kill(0, ...) signals the test's own process group.
static pid_t wait_new_pid_of(const std::string &name, pid_t old)
{
    for (int i = 0; i < TK_WAIT_MS / 100; i++) {
        pid_t pid = pid_of(name);
        if (pid > 1 && pid != old && kill(pid, 0) == 0)
            return pid;
        usleep(100000);
    }
    return 0;
}

static std::string start_line(const std::string &name, int nice, const std::string &args)
{
    return "[WDT] restarting " + name + " (nice=" + std::to_string(nice) + "): start-stop-daemon -S -b -m -N " +
           std::to_string(nice) + " -p /var/run/" + name + ".pid -x /oem/usr/bin/" + name + " -- " + args;
}

static bool wait_count(const std::string &needle, size_t n)
{
    for (int i = 0; i < 150; i++) {
        if (count(needle) >= n)
            return true;
        usleep(200000);
    }
    return false;
}

static bool wait_gone(pid_t pid)
{
    for (int i = 0; i < 150; i++) {
        if (kill(pid, 0) != 0)
            return true;
        usleep(100000);
    }
    return false;
}

class Watchdog : public ::testing::Test {
protected:
    // /oem/usr/bin becomes a folder with the watchdog and the stand-in under each name.
    static void SetUpTestSuite()
    {
        char exe[PATH_MAX] = {};
        ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
        std::string standin = std::string(exe).substr(0, std::string(exe).rfind('/')) + "/wdt_standin";
        std::string cmd = "mkdir -p /tmp/wdbin " STANDIN " && cp /oem/usr/bin/vq_watchdog /tmp/wdbin/";
        for (const char *name : services)
            cmd += " && cp " + standin + " /tmp/wdbin/" + name;
        cmd += " && cp " + standin + " /tmp/wdbin/StationTest && cp " + standin + " /tmp/wdbin/SoakTest";
        ASSERT_EQ(0, tk_sh(cmd));
        ASSERT_EQ(0, mount("/tmp/wdbin", "/oem/usr/bin", nullptr, MS_BIND, nullptr));
    }
    // The next test starts with no service running and no stand-in behaviour set.
    void TearDown() override
    {
        tk_sh("for f in /var/run/*.pid; do [ -f \"$f\" ] && kill -9 \"$(cat \"$f\")\"; rm -rf \"$f\"; done; "
              "rm -f " STANDIN "*.crash " STANDIN "*.stubborn");
    }
};

TEST_F(Watchdog, StartsRestartsGivesUpAndHoldsTheMenuDuringAFactoryTest)
{
    // The menu ignores SIGTERM; the radio daemon dies at once; the link monitor's start fails.
    tk_write_file(STANDIN "visor_menu_app.stubborn", "");
    tk_write_file(STANDIN "vq_esp82_daemon.crash", "");
    ASSERT_EQ(0, tk_sh("mkdir -p /var/run/vq_fpga_link_mon.pid"));

    pid_t wdt = tk_start({"vq_watchdog"}, "/var/log/vq_watchdog.out");
    ASSERT_TRUE(tk_wait_syslog("[WDT] starting, interval=5s, items=6"));
    ASSERT_TRUE(tk_wait_syslog(start_line("visor_menu_app", 5, "")));

    // First pass: every service in table order, each with its exact command.
    const int nices[] = {-10, -10, 0, 5, 0, 5};
    std::string text = tk_read_file(MESSAGES);
    size_t at = 0;
    for (int i = 0; i < 6; i++) {
        std::string name = services[i];
        size_t missing = text.find("[WDT] " + name + " pid file missing", at);
        ASSERT_NE(std::string::npos, missing) << name;
        at = text.find(start_line(name, nices[i], i == 0 ? "-d /dev/ttyS5" : ""), missing);
        ASSERT_NE(std::string::npos, at) << name;
    }
    EXPECT_NE(std::string::npos, text.find("[WDT] restart vq_fpga_link_mon failed, rc=2 ("));
    EXPECT_TRUE(tk_wait_text(STANDIN "log", "vq_devctl -d /dev/ttyS5 (nice=0"));
    EXPECT_TRUE(tk_wait_text(STANDIN "log", "vq_rgbled (nice=5"));
    EXPECT_TRUE(tk_wait_text(STANDIN "log", "visor_menu_app (nice=5"));

    // A killed service is started again once, at the next pass its spacing allows.
    pid_t kb = pid_of("vq_keyboard");
    ASSERT_GT(kb, 1);
    kill(kb, SIGKILL);
    ASSERT_TRUE(tk_wait_syslog("[WDT] vq_keyboard pid=" + std::to_string(kb) + " is dead", 30000));
    ASSERT_TRUE(wait_count(start_line("vq_keyboard", 0, ""), 2));

    // A factory test takes the device: the menu is killed (SIGKILL, it ignores SIGTERM), then left stopped.
    pid_t menu = pid_of("visor_menu_app");
    ASSERT_GT(menu, 1);
    pid_t station = tk_start({"StationTest"});
    ASSERT_TRUE(tk_wait_syslog("[WDT] visor_menu_app pid=" + std::to_string(menu) +
                               " alive, aging/test active — killing", 30000));
    EXPECT_TRUE(wait_gone(menu));
    ASSERT_TRUE(tk_wait_syslog("[WDT] visor_menu_app is down, aging/test active — leaving stopped", 30000));
    EXPECT_EQ(1u, count(start_line("visor_menu_app", 5, "")));

    // The test program has gone: the menu is started again.
    tk_stop(station);
    ASSERT_TRUE(tk_wait_syslog("[WDT] visor_menu_app pid=" + std::to_string(menu) + " is dead", 30000));
    ASSERT_TRUE(wait_count(start_line("visor_menu_app", 5, ""), 2));

    // Five attempts within 60 s give a service up, a failing start counting as well.
    ASSERT_TRUE(tk_wait_syslog("[WDT] vq_esp82_daemon is flapping (>=5 restarts in 60s), giving up", 60000));
    ASSERT_TRUE(tk_wait_syslog("[WDT] vq_fpga_link_mon is flapping (>=5 restarts in 60s), giving up", 30000));
    // Two more passes later (a killed LED daemon comes back) there is still no sixth attempt.
    pid_t led = pid_of("vq_rgbled");
    ASSERT_GT(led, 1);
    kill(led, SIGKILL);
    ASSERT_TRUE(wait_count(start_line("vq_rgbled", 5, ""), 2));
    EXPECT_EQ(5u, count(start_line("vq_esp82_daemon", -10, "")));
    EXPECT_EQ(5u, count(start_line("vq_fpga_link_mon", 0, "")));
    EXPECT_EQ(2u, count(start_line("vq_keyboard", 0, "")));

    // The clean stop leaves the services running and removes the watchdog's pid file.
    EXPECT_EQ(0, tk_exit_code(tk_stop(wdt, SIGTERM)));
    EXPECT_TRUE(tk_wait_syslog("[WDT] exiting"));
    EXPECT_FALSE(tk_wait_path("/var/run/vq_watchdog.pid", true, 0));
    pid_t keyboard = pid_of("vq_keyboard");
    EXPECT_GT(keyboard, 1);
    EXPECT_EQ(0, kill(keyboard, 0));
}

TEST_F(Watchdog, AGivenUpMenuIsStillHeldStoppedDuringAFactoryTest)
{
    // The menu dies at once at its first four starts, then runs: the fifth start gives it
    // up with a live menu.
    tk_write_file(STANDIN "visor_menu_app.crash", "4\n");
    size_t from = tk_read_file(MESSAGES).size();
    pid_t wdt = tk_start({"vq_watchdog"}, "/var/log/vq_watchdog.out");
    ASSERT_TRUE(tk_wait_text(MESSAGES, "[WDT] visor_menu_app is flapping (>=5 restarts in 60s), giving up", 90000,
                             from));
    pid_t menu = pid_of("visor_menu_app");
    ASSERT_GT(menu, 1);
    ASSERT_EQ(0, kill(menu, 0));

    // SoakTest leaves the menu to the watchdog: it is stopped all the same, and not started again.
    pid_t soak = tk_start({"SoakTest"});
    EXPECT_TRUE(tk_wait_text(MESSAGES, "[WDT] visor_menu_app pid=" + std::to_string(menu) +
                             " alive, aging/test active — killing", 30000, from));
    EXPECT_TRUE(wait_gone(menu));
    tk_stop(soak);

    // Two passes after SoakTest ended (the first row's service killed and seen dead, twice):
    // the menu was not started again.
    pid_t devctl = wait_new_pid_of("vq_devctl", 0);
    for (int i = 0; i < 2; i++) {
        ASSERT_GT(devctl, 1);
        ASSERT_EQ(0, kill(devctl, SIGKILL));
        ASSERT_TRUE(tk_wait_text(MESSAGES, "[WDT] vq_devctl pid=" + std::to_string(devctl) + " is dead", 30000, from));
        devctl = wait_new_pid_of("vq_devctl", devctl);
    }
    EXPECT_EQ(5u, count(start_line("visor_menu_app", 5, ""), from));
    EXPECT_EQ(0, tk_exit_code(tk_stop(wdt, SIGTERM)));
}

TEST_F(Watchdog, AMenuStoppedAfterAFactoryStartMarkIsNotGivenUp)
{
    // The menu dies at once at every start. After each start the test marks a factory
    // program's start by hand, the mark's time going back an hour each time (a clock set
    // back): six starts, one more than the five that give a service up, and the menu is
    // not given up. Then the marks stop, and its restarts count again.
    tk_write_file(STANDIN "visor_menu_app.crash", "");
    ASSERT_EQ(0, tk_sh("rm -f /var/run/vq_factory_test"));
    const std::string start = start_line("visor_menu_app", 5, "");
    const size_t begin = tk_read_file(MESSAGES).size();
    size_t from = begin;
    pid_t wdt = tk_start({"vq_watchdog"}, "/var/log/vq_watchdog.out");
    for (int i = 1; i <= 6; i++) {
        ASSERT_TRUE(tk_wait_text(MESSAGES, start, TK_WAIT_MS, from)) << i;
        from = tk_read_file(MESSAGES).find(start, from) + start.size();
        ASSERT_EQ(0, tk_sh("touch -m -d @" + std::to_string(2000000000 - i * 3600) + " /var/run/vq_factory_test"));
    }
    EXPECT_EQ(0u, count("[WDT] visor_menu_app is flapping", begin));
    // Started again after the last mark (that restart does not count), then five more.
    ASSERT_TRUE(tk_wait_text(MESSAGES, "[WDT] visor_menu_app is flapping (>=5 restarts in 60s), giving up",
                             3 * TK_WAIT_MS, from));
    EXPECT_EQ(6u, count(start, from));
    EXPECT_EQ(0, tk_exit_code(tk_stop(wdt, SIGTERM)));
    tk_sh("rm -f /var/run/vq_factory_test");
}

TEST_F(Watchdog, SingleInstanceAndStopDuringTheStartDelay)
{
    pid_t first = tk_start({"vq_watchdog"});
    ASSERT_TRUE(tk_wait_equal("/var/run/vq_watchdog.pid", std::to_string(first) + "\n"));
    pid_t second = tk_start({"vq_watchdog"});
    EXPECT_EQ(1, tk_exit_code(tk_wait_exit(second)));
    EXPECT_TRUE(tk_wait_syslog("[WDT] another instance is running (pid=" + std::to_string(first) + ")"));
    EXPECT_EQ(std::to_string(first) + "\n", tk_read_file("/var/run/vq_watchdog.pid"));

    EXPECT_EQ(0, tk_exit_code(tk_stop(first, SIGTERM)));
    EXPECT_TRUE(tk_wait_path("/var/run/vq_watchdog.pid", false));

    // A pid file that cannot be written ends the watchdog with status 1.
    ASSERT_EQ(0, tk_sh("mkdir /var/run/vq_watchdog.pid"));
    pid_t blocked = tk_start({"vq_watchdog"});
    EXPECT_EQ(1, tk_exit_code(tk_wait_exit(blocked)));
    EXPECT_TRUE(tk_wait_syslog("[WDT] cannot write /var/run/vq_watchdog.pid: Is a directory"));
    tk_sh("rmdir /var/run/vq_watchdog.pid");
}
