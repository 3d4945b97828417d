// SoakTest and the service watchdog on the board: SoakTest leaves the menu alone at its
// start, the watchdog stops the menu while SoakTest runs and starts it again once
// SoakTest has ended. SoakTest here is the start-up with stand-in stages and screens;
// the services are the watchdog test's stand-in under each name.
#include "sd_card.h"
#include "testkit.h"

#include <climits>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

#define MESSAGES "/var/log/messages"

static const char *const services[] = {"vq_devctl", "vq_esp82_daemon", "vq_keyboard",
                                       "vq_rgbled", "vq_fpga_link_mon", "visor_menu_app"};

static pid_t pid_of(const std::string &name) { return (pid_t)atol(tk_read_file("/var/run/" + name + ".pid").c_str()); }

static size_t count(const std::string &needle)
{
    std::string text = tk_read_file(MESSAGES);
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        n++;
    return n;
}

static bool wait_count(const std::string &needle, size_t n, int timeout_ms)
{
    for (int waited = 0; waited < timeout_ms; waited += 200) {
        if (count(needle) >= n)
            return true;
        usleep(200000);
    }
    return false;
}

TEST(SoakWatchdog, MenuHeldStoppedWhileSoakTestRuns)
{
    // The card first: the mount stand-in's tools live in the folder replaced below.
    pid_t card = sd_card_start();
    ASSERT_GT(card, 0);
    ASSERT_EQ(0, tk_sh("mount -t vfat /dev/mmcblk1p1 /mnt/sdcard && mkdir -p /mnt/sdcard/video && "
                       "head -c 1048576 /dev/zero > /mnt/sdcard/video/aging.mp4"));

    char exe[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    std::string dir = std::string(exe).substr(0, std::string(exe).rfind('/'));
    std::string cmd = "mkdir -p /tmp/wdbin /tmp/standin && cp /oem/usr/bin/vq_watchdog /tmp/wdbin/";
    for (const char *name : services)
        cmd += " && cp " + dir + "/wdt_standin /tmp/wdbin/" + name;
    cmd += " && cp " + dir + "/soak_main_standin /tmp/wdbin/SoakTest";
    ASSERT_EQ(0, tk_sh(cmd));
    ASSERT_EQ(0, mount("/tmp/wdbin", "/oem/usr/bin", nullptr, MS_BIND, nullptr));

    pid_t wdt = tk_start({"vq_watchdog"}, "/var/log/vq_watchdog.out");
    ASSERT_TRUE(tk_wait_syslog("[WDT] restarting visor_menu_app (nice=5)", 30000));
    ASSERT_TRUE(tk_wait_text("/tmp/standin/log", "visor_menu_app (nice=5"));
    pid_t menu = pid_of("visor_menu_app");
    ASSERT_GT(menu, 1);

    pid_t soak = tk_start({"SoakTest"}, "/tmp/soak.out");
    ASSERT_TRUE(tk_wait_text("/tmp/soak.out", "workflow: ALL PASS\n"));
    EXPECT_NE(std::string::npos, tk_read_file("/tmp/soak.out").find("main: skip killing visor_menu_app"));
    ASSERT_TRUE(tk_wait_syslog("[WDT] visor_menu_app pid=" + std::to_string(menu) +
                               " alive, aging/test active — killing", 30000));
    ASSERT_TRUE(tk_wait_syslog("[WDT] visor_menu_app is down, aging/test active — leaving stopped", 30000));
    const std::string start = "[WDT] restarting visor_menu_app (nice=5)";
    EXPECT_EQ(1u, count(start));

    // SoakTest has ended: the next passes start the menu again.
    EXPECT_EQ(0, tk_exit_code(tk_stop(soak, SIGTERM)));
    EXPECT_TRUE(wait_count(start, 2, 30000));
    tk_stop(wdt, SIGTERM);
    tk_stop(card);
}
