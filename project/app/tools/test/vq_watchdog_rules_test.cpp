// Watchdog rules on an injected clock: start spacing, the five-attempt flapping window,
// the menu's restarts after a factory program's start that do not count toward it, the
// hold of a given-up menu, pid files, liveness, the start command and the process search
// by name.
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

static const wdt_mark_t no_mark = {};

static wdt_mark_t mark_at(time_t sec, long nsec = 0)
{
    wdt_mark_t m = {};
    m.present = 1;
    m.time.tv_sec = sec;
    m.time.tv_nsec = nsec;
    return m;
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
    EXPECT_EQ(WDT_STEP_START, wdt_pass_step(s, t0, false, false));
    EXPECT_FALSE(wdt_record_attempt(s, t0, no_mark));
    const struct { int64_t after_ms; wdt_step_t step; } cases[] = {
        {0, WDT_STEP_NONE}, {5000, WDT_STEP_NONE}, {9999, WDT_STEP_NONE}, {10000, WDT_STEP_START}, {60000, WDT_STEP_START}};
    for (auto &c : cases)
        EXPECT_EQ(c.step, wdt_pass_step(s, t0 + c.after_ms, false, false)) << c.after_ms;
    // A live service is left alone; a factory test holds only the menu row.
    EXPECT_EQ(WDT_STEP_NONE, wdt_pass_step(s, t0 + 10000, true, false));
    EXPECT_EQ(WDT_STEP_START, wdt_pass_step(s, t0 + 10000, false, true));
    wdt_service_t menu = row(5);
    EXPECT_EQ(WDT_STEP_HOLD, wdt_pass_step(menu, t0, false, true));
    EXPECT_EQ(WDT_STEP_HOLD, wdt_pass_step(menu, t0, true, true));
    EXPECT_FALSE(wdt_record_attempt(menu, t0, no_mark));
    EXPECT_EQ(WDT_STEP_NONE, wdt_pass_step(menu, t0 + 9999, true, true)); // within the spacing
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
            gave = wdt_record_attempt(s, 1000 + c.at_ms[i], no_mark);
            if (!last) {
                ASSERT_FALSE(gave) << "early at " << c.at_ms[i];
            }
        }
        EXPECT_EQ(c.gives_up, gave) << c.at_ms.back();
        EXPECT_EQ(c.gives_up, s.gave_up != 0);
        if (c.gives_up) { // never looked at again, however long after
            EXPECT_FALSE(wdt_row_watched(s));
            EXPECT_EQ(WDT_STEP_NONE, wdt_pass_step(s, 1000 + c.at_ms.back() + 3600000, false, false));
        }
    }
}

TEST(WatchdogRules, AMenuRestartAfterAFactoryStartDoesNotCount)
{
    // Four attempts 10 s apart with the mark as read before each, then a fifth: whether
    // the fifth gives the row up. seen: a pass saw a factory program before the fifth.
    const wdt_mark_t m1 = mark_at(1000), m2 = mark_at(2000);
    const struct { const char *what; int row; wdt_mark_t before, fifth; bool seen; bool gives_up; } cases[] = {
        {"no mark", 5, no_mark, no_mark, false, true},
        {"mark unchanged", 5, m1, m1, false, true},
        {"mark made", 5, no_mark, m1, false, false},
        {"mark touched", 5, m1, m2, false, false},
        {"mark touched a nanosecond on", 5, m1, mark_at(1000, 1), false, false},
        {"mark touched after the clock was set back", 5, m2, m1, false, false},
        {"mark removed", 5, m1, no_mark, false, true},
        {"a pass saw a factory program", 5, m1, m1, true, false},
        {"not the menu: mark touched", 1, m1, m2, false, true},
        {"not the menu: a factory program seen", 1, m1, m1, true, true},
    };
    for (auto &c : cases) {
        wdt_service_t s = row(c.row);
        s.mark = c.before;
        for (int i = 0; i < 4; i++)
            ASSERT_FALSE(wdt_record_attempt(s, 1000 + i * 10000, c.before)) << c.what;
        wdt_pass_step(s, 40000, false, c.seen);
        EXPECT_EQ(c.gives_up, wdt_record_attempt(s, 41000, c.fifth)) << c.what;
        if (!c.gives_up) { // the mark as read now is the next attempt's reference
            EXPECT_TRUE(wdt_record_attempt(s, 51000, c.fifth)) << c.what;
        }
    }
}

// The watchdog's passes over one row against a service on an injected clock: each
// started instance lives life_ms (-1: until stopped); factory program runs begin every
// run_every_ms, last run_ms each, and mark their start, then stop the service. The mark's
// time is the wall clock's, which clock_back sets back an hour before each run.
struct wdt_sim_t {
    int64_t life_ms;
    bool start_fails;
    int runs;
    int64_t run_every_ms;
    int64_t run_ms;
    bool clock_back;
};

struct wdt_sim_result_t {
    int starts;
    int64_t gave_up_at; // 0: never
    int holds_of_a_live_service;
    bool alive_at_end;
};

static wdt_sim_result_t wdt_simulate(wdt_service_t s, const wdt_sim_t &sim, int64_t until_ms,
                                     int64_t factory_from_ms)
{
    wdt_sim_result_t r = {};
    int64_t born = -1, dies = -1; // the live instance, [born, dies)
    auto alive_at = [&](int64_t t) { return born >= 0 && t >= born && (dies < 0 || t < dies); };
    auto run_start = [&](int i) { return factory_from_ms + i * sim.run_every_ms; };
    auto factory_at = [&](int64_t t) {
        for (int i = 0; i < sim.runs; i++)
            if (t >= run_start(i) && t < run_start(i) + sim.run_ms)
                return true;
        return false;
    };
    auto mark_at_ms = [&](int64_t t) {
        wdt_mark_t m = {};
        for (int i = 0; i < sim.runs && run_start(i) <= t; i++) {
            int64_t wall_ms = 1700000000000LL + run_start(i) - (sim.clock_back ? (i + 1) * 3600000LL : 0);
            m = mark_at(wall_ms / 1000, wall_ms % 1000 * 1000000L);
        }
        return m;
    };
    s.mark = mark_at_ms(0); // as the watchdog reads it at its start
    for (int64_t t = 5000; t < until_ms;) {
        // A factory program run that began since the last pass stopped the service.
        for (int i = 0; i < sim.runs; i++)
            if (alive_at(run_start(i)) && run_start(i) <= t)
                dies = run_start(i);
        int64_t pass_ms = 20; // a pass's own time
        switch (wdt_pass_step(s, t, alive_at(t), factory_at(t))) {
        case WDT_STEP_HOLD:
            if (alive_at(t)) {
                r.holds_of_a_live_service++;
                dies = t;
                pass_ms += 500;
            }
            break;
        case WDT_STEP_START: {
            r.starts++;
            wdt_mark_t mark = mark_at_ms(t);
            if (!sim.start_fails) {
                born = t + 10;
                dies = sim.life_ms < 0 ? -1 : born + sim.life_ms;
            }
            if (wdt_record_attempt(s, t, mark))
                r.gave_up_at = t;
            break;
        }
        case WDT_STEP_NONE:
            break;
        }
        t += pass_ms + WDT_INTERVAL_S * 1000;
    }
    r.alive_at_end = alive_at(until_ms);
    return r;
}

TEST(WatchdogRules, EveryRestartCountsButTheMenusAfterAFactoryStart)
{
    // Passes at about 5, 10, 15 ... s; the first start at 5 s.
    enum { DEAD, ALIVE };
    enum { ANY_ROW = -1, MENU = 5 };
    // starts: the start attempts to expect (0: any number); by_ms: the latest give-up,
    // after the last factory run's start.
    const struct { const char *what; int row; wdt_sim_t sim; int starts; bool gives_up; int64_t by_ms; int alive; }
        cases[] = {
        // Dies at once, after 3 s or after 7 s, or its start fails: started at 5, 15, 25,
        // 35 and 45 s and given up, a sixth start never coming, whatever the row.
        {"dies at once", ANY_ROW, {0, false, 0, 0, 0, false}, 5, true, 45000 + 8 * 20, DEAD},
        {"dies after 3 s", ANY_ROW, {3000, false, 0, 0, 0, false}, 5, true, 45000 + 8 * 20, DEAD},
        {"dies after 7 s", ANY_ROW, {7000, false, 0, 0, 0, false}, 5, true, 45000 + 8 * 20, DEAD},
        {"start fails", ANY_ROW, {-1, true, 0, 0, 0, false}, 5, true, 45000 + 8 * 20, DEAD},
        // The menu stopped by twenty factory runs (StationTest -l or -r) 3.5 to 11 s apart:
        // never given up, and running after the last run.
        {"runs 3.5 s apart", MENU, {-1, false, 20, 3500, 500, false}, 0, false, 0, ALIVE},
        {"3 s runs 3.5 s apart", MENU, {-1, false, 20, 3500, 3000, false}, 0, false, 0, ALIVE},
        {"runs 4 s apart", MENU, {-1, false, 20, 4000, 500, false}, 0, false, 0, ALIVE},
        {"runs 4 s apart, clock set back", MENU, {-1, false, 20, 4000, 500, true}, 0, false, 0, ALIVE},
        {"runs 5.5 s apart", MENU, {-1, false, 20, 5500, 500, false}, 0, false, 0, ALIVE},
        {"runs 7 s apart", MENU, {-1, false, 20, 7000, 1000, false}, 0, false, 0, ALIVE},
        {"runs 11 s apart", MENU, {-1, false, 20, 11000, 500, false}, 0, false, 0, ALIVE},
        {"6 s runs 11 s apart", MENU, {-1, false, 20, 11000, 6000, false}, 0, false, 0, ALIVE},
        // A menu that dies by itself is given up once the runs are over: the first start
        // after the last run does not count, the next five do.
        {"dies at once, runs 4 s apart", MENU, {0, false, 10, 4000, 500, false}, 0, true, 61000, DEAD},
    };
    for (auto &c : cases) {
        for (int r_i : {1, (int)MENU}) {
            if (c.row != ANY_ROW && c.row != r_i)
                continue;
            // The first factory run begins at any moment from just after the first start.
            for (int64_t from = 5100; from < 25000; from += 100) {
                int64_t last_run = c.sim.runs ? from + (c.sim.runs - 1) * c.sim.run_every_ms : 0;
                wdt_sim_result_t r = wdt_simulate(row(r_i), c.sim, last_run + 150000, from);
                std::string what = std::string(c.what) + ", row " + std::to_string(r_i) + ", first run at " +
                                   std::to_string(from);
                if (c.starts) {
                    EXPECT_EQ(c.starts, r.starts) << what;
                }
                EXPECT_EQ(c.gives_up, r.gave_up_at != 0) << what;
                EXPECT_EQ(c.alive == ALIVE, r.alive_at_end) << what;
                if (c.gives_up) {
                    EXPECT_GE(last_run + c.by_ms, r.gave_up_at) << what;
                }
                if (c.sim.runs == 0)
                    break; // no run to move
            }
        }
    }
}

TEST(WatchdogRules, AGivenUpMenuIsStillHeldDuringAFactoryTest)
{
    // Dies at once four times, then runs: the fifth attempt gives it up with a live menu,
    // and a factory test starting at 70 s (no more starts) still stops it.
    wdt_service_t s = row(5);
    for (int64_t t = 5000; t <= 35000; t += 10000) {
        ASSERT_EQ(WDT_STEP_START, wdt_pass_step(s, t, false, false)) << t;
        ASSERT_FALSE(wdt_record_attempt(s, t, no_mark)) << t;
        EXPECT_EQ(WDT_STEP_NONE, wdt_pass_step(s, t + 5000, false, false)) << t;
    }
    ASSERT_EQ(WDT_STEP_START, wdt_pass_step(s, 45000, false, false));
    ASSERT_TRUE(wdt_record_attempt(s, 45000, no_mark));
    EXPECT_EQ(WDT_STEP_NONE, wdt_pass_step(s, 50000, true, false));
    EXPECT_EQ(WDT_STEP_NONE, wdt_pass_step(s, 60000, true, false));
    EXPECT_EQ(WDT_STEP_HOLD, wdt_pass_step(s, 70000, true, true));
    EXPECT_EQ(WDT_STEP_HOLD, wdt_pass_step(s, 75000, false, true));
    // The test program has gone: given up, so not started again.
    EXPECT_EQ(WDT_STEP_NONE, wdt_pass_step(s, 80000, false, false));
    // A row without the hold is not looked at once given up.
    wdt_service_t radio = row(1);
    radio.gave_up = 1;
    EXPECT_FALSE(wdt_row_watched(radio));
    EXPECT_EQ(WDT_STEP_NONE, wdt_pass_step(radio, 80000, false, true));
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
