// Watchdog rules on an injected clock: start spacing, the five-attempt flapping window,
// pid files, liveness, the start command and the process search by name.
#include "vq_watchdog_rules.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

static wdt_service_t row(int i)
{
    wdt_service_t t[WDT_SERVICE_COUNT];
    wdt_services_init(t);
    return t[i];
}

TEST(WatchdogRules, StartCommand)
{
    // With arguments after "--", and a row without any still ending in "-- ".
    EXPECT_EQ("start-stop-daemon -S -b -m -N -10 -p /var/run/vq_devctl.pid -x /oem/usr/bin/vq_devctl -- -d /dev/ttyS5",
              wdt_start_command(row(0)));
    EXPECT_EQ("start-stop-daemon -S -b -m -N 5 -p /var/run/visor_menu_app.pid -x /oem/usr/bin/visor_menu_app -- ",
              wdt_start_command(row(5)));
}

TEST(WatchdogRules, SpacingOfStartAttempts)
{
    wdt_service_t s = row(2);
    const int64_t t0 = 7000; // a monotonic clock well past zero
    EXPECT_TRUE(wdt_may_attempt(s, t0));
    EXPECT_FALSE(wdt_record_attempt(s, t0));
    const struct { int64_t after_ms; bool allowed; } cases[] = {{0, false}, {5000, false}, {9999, false},
                                                                 {10000, true}, {60000, true}};
    for (auto &c : cases)
        EXPECT_EQ(c.allowed, wdt_may_attempt(s, t0 + c.after_ms)) << c.after_ms;
}

TEST(WatchdogRules, FlappingWindow)
{
    // Attempt times in seconds after the first; whether the last one gives the service up.
    const struct { std::vector<int64_t> at_ms; bool gives_up; } cases[] = {
        {{0, 10000, 20000, 30000, 40000}, true},       // dies at once after each start
        {{0, 15000, 30000, 45000, 60000}, true},       // oldest exactly 60 s old
        {{0, 15000, 30000, 45000, 60001}, false},      // oldest just outside the window
        {{0, 10000, 20000, 30000}, false},             // four attempts never flap
        {{0, 70000, 80000, 90000, 100000, 110000}, true}, // the ring keeps the last five
        {{0, 30000, 61000, 62000, 63000, 64000}, true},
        {{0, 20000, 40000, 60000, 80000, 100000, 120000}, false},
    };
    for (auto &c : cases) {
        wdt_service_t s = row(1);
        bool gave = false;
        for (size_t i = 0; i < c.at_ms.size(); i++) {
            bool last = i + 1 == c.at_ms.size();
            gave = wdt_record_attempt(s, 1000 + c.at_ms[i]);
            if (!last) {
                ASSERT_FALSE(gave) << "early at " << c.at_ms[i];
            }
        }
        EXPECT_EQ(c.gives_up, gave) << c.at_ms.back();
        EXPECT_EQ(c.gives_up, s.gave_up != 0);
        if (c.gives_up) { // never looked at again, however long after
            EXPECT_FALSE(wdt_may_attempt(s, 1000 + c.at_ms.back() + 3600000));
        }
    }
}

TEST(WatchdogRules, PidFiles)
{
    const struct { const char *text; pid_t pid; } cases[] = {
        {"1234\n", 1234}, {"2", 2}, {"1\n", -1}, {"0\n", -1}, {"", -1}, {"abc\n", -1}, {"-7\n", -1}, {" 42\n", 42},
    };
    for (auto &c : cases)
        EXPECT_EQ(c.pid, pid_file_parse(c.text)) << c.text;

    char dir[] = "/tmp/wdt_rules.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    std::string path = std::string(dir) + "/svc.pid";
    EXPECT_EQ(-1, pid_file_read(path)); // missing
    std::ofstream(path) << std::string(31, '0') << "99"; // only 31 bytes are read
    EXPECT_EQ(-1, pid_file_read(path));
    std::ofstream(path) << "4321\n";
    EXPECT_EQ(4321, pid_file_read(path));
    unlink(path.c_str());
    rmdir(dir);
}

TEST(WatchdogRules, Liveness)
{
    EXPECT_TRUE(pid_alive(getpid()));
    EXPECT_TRUE(pid_alive(1)); // another user's process (EPERM) counts as alive too
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(pid_alive(child));
}

TEST(WatchdogRules, ProcessSearchByName)
{
    char root[] = "/tmp/wdt_proc.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(root));
    auto proc = [&](const std::string &entry, const std::string &comm) {
        std::string d = std::string(root) + "/" + entry;
        mkdir(d.c_str(), 0755);
        std::ofstream(d + "/comm") << comm;
    };
    proc("self", "StationTest\n"); // not a process entry
    proc("12", "vq_keyboard\n");
    proc("40", "StationTestX\n");
    const char *const tests[] = {"SoakTest", "StationTest", nullptr};
    const char *const menu[] = {"visor_menu_app", nullptr};
    EXPECT_EQ(0, wdt_find_process(root, tests));
    proc("77", "StationTest\n");
    EXPECT_EQ(77, wdt_find_process(root, tests));
    EXPECT_EQ(0, wdt_find_process(root, menu));
    proc("9", "visor_menu_app");
    EXPECT_EQ(9, wdt_find_process(root, menu));
    EXPECT_EQ(-1, wdt_find_process("/tmp/wdt_proc_missing_root", tests));
    std::string cmd = std::string("rm -rf ") + root;
    ASSERT_EQ(0, system(cmd.c_str()));
}
