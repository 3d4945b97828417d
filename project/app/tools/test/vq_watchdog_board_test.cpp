// The real watchdog on the booted goggles: short StationTest runs a few seconds apart,
// each stopping the menu as it starts, never make the watchdog give the menu up, while
// a service that dies at once after each start is still given up.
#include "testkit.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

#define MESSAGES "/var/log/messages"

static pid_t menu_pid() { return (pid_t)atol(tk_read_file("/var/run/visor_menu_app.pid").c_str()); }

// Waits (bounded) for a live menu other than old.
static pid_t wait_menu(pid_t old, int timeout_ms)
{
    for (int waited = 0; waited < timeout_ms; waited += 100) {
        pid_t now = menu_pid();
        if (now > 1 && now != old && kill(now, 0) == 0)
            return now;
        usleep(100000);
    }
    return 0;
}

static size_t count(const std::string &text, const std::string &needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        n++;
    return n;
}

TEST(WatchdogBoard, StationRunsLeaveTheMenuRunningAndAServiceThatDiesAtOnceIsGivenUp)
{
    // The FPGA link monitor ends at once, with a failure, at every start.
    ASSERT_EQ(0, mount("/bin/false", "/oem/usr/bin/vq_fpga_link_mon", nullptr, MS_BIND, nullptr));
    pid_t boot = tk_start({VQ_BOOT_SCRIPT}, "/var/log/boot.out");
    ASSERT_GT(boot, 0);
    pid_t menu = wait_menu(0, 40000);
    ASSERT_GT(menu, 1);

    // Sixteen `StationTest -l` runs 4 s apart, each start stopping the menu that the
    // watchdog started again since the run before, if it did. The watchdog leaves the menu
    // stopped while a run is under way, and on a busy machine the runs take longer: the
    // runs go on, as far as 48, until the menu was stopped more often than the five
    // restarts that give a service up.
    int menus_stopped = 0;
    for (int run = 0; run < 16 || (menus_stopped < 5 && run < 48); run++) {
        auto next = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        std::string out = "/tmp/station-" + std::to_string(run) + ".out";
        pid_t station = tk_start({"StationTest", "-l"}, out);
        ASSERT_EQ(0, tk_exit_code(tk_wait_exit(station, 60000))) << tk_read_file(out);
        if (tk_read_file(out).find("killed visor_menu_app pid=") != std::string::npos)
            menus_stopped++;
        std::this_thread::sleep_until(next);
    }
    // More menus stopped than the five restarts that give a service up.
    EXPECT_GE(menus_stopped, 5);

    // The watchdog starts the menu again after the last run, and it runs.
    pid_t last = menu_pid();
    menu = last > 1 && kill(last, 0) == 0 ? last : wait_menu(last, TK_WAIT_MS);
    ASSERT_GT(menu, 1) << tk_read_file(MESSAGES);
    std::string log = tk_read_file(MESSAGES);
    EXPECT_EQ(std::string::npos, log.find("[WDT] visor_menu_app is flapping"));
    EXPECT_GE(count(log, "[WDT] restarting visor_menu_app (nice=5)"), (size_t)menus_stopped + 1);

    // The link monitor was given up after five starts, and never started again.
    EXPECT_TRUE(tk_wait_syslog("[WDT] vq_fpga_link_mon is flapping (>=5 restarts in 60s), giving up"));
    log = tk_read_file(MESSAGES);
    EXPECT_EQ(5u, count(log, "[WDT] restarting vq_fpga_link_mon (nice=0)"));
    EXPECT_EQ(0, kill(menu, 0));

    EXPECT_EQ(0, tk_exit_code(tk_stop(boot, SIGTERM, 30000)));
}
