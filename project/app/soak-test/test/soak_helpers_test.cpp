// Soak hardware and process helpers on the simulated board: sysfs access, fan, LED
// strip and cycle, panels, backlight, the readers, the kernel-log scan and the process
// helpers (lookup, spawn with captured output, reap, bounded stop).
#include "ag_arbiter.h"
#include "ag_hw.h"
#include "ag_log.h"
#include "ag_workflow.h"
#include "fake_clock.h"
#include "stage_fakes.h"
#include "testkit.h"

#include <cctype>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

// Runs the soak helpers against files, FIFOs and child processes on the simulated board. Most
// tests prepare a node, call a helper and then check its return code, what it left in the node and
// the line it logged. The fixture opens the debug log first, and log() reads those lines back from
// the card's copy. Tests of long waits install the virtual clock before they start the helper,
// while their own polling uses usleep and so runs in real time.
#define MIRROR "/mnt/sdcard/aging_debug.log"

class SoakHelpers : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // An ignored signal stays ignored across fork and exec, so this also sets the scene for
        // the test that spawned programs do not inherit it.
        signal(SIGPIPE, SIG_IGN);
        ag_result_init(ag_result());
        debug_log_open();
    }
    void TearDown() override
    {
        // TearDown also runs after an ASSERT has ended a test early, so the virtual clock cannot
        // stay installed for the next test.
        fake_clock_uninstall();
        debug_log_close();
    }
    std::string log() { return tk_read_file(MIRROR); }
};

TEST_F(SoakHelpers, SysfsReadsTrimAndParse)
{
    // str_rc is the length after trimming. "  -7 \r\n" gives 4: the trailing space, CR and LF go
    // while the leading spaces stay, and the number still parses. An empty node is a successful
    // read of length 0 but a failed integer read.
    struct {
        const char *content;
        int str_rc;
        const char *text;
        int int_rc;
        int value;
    } cases[] = {
        {"42\n", 2, "42", 0, 42},
        {"  -7 \r\n", 4, "  -7", 0, -7},
        {"abc\n", 3, "abc", -1, 0},
        {"", 0, "", -1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content);
        ASSERT_EQ(0, tk_write_file("/tmp/node", c.content));
        char buf[64];
        EXPECT_EQ(c.str_rc, sysfs_read_str("/tmp/node", buf, sizeof buf));
        EXPECT_STREQ(c.text, buf);
        int v = 0;
        EXPECT_EQ(c.int_rc, sysfs_read_int("/tmp/node", &v));
        // The value is compared on success alone; after a failed parse the test expects nothing of
        // v.
        if (c.int_rc == 0) {
            EXPECT_EQ(c.value, v);
        }
    }
    EXPECT_NE(std::string::npos, log().find("sysfs read(/tmp/node) parse fail: 'abc'"));
    char small[4];
    // A null buffer and a zero size are both refused with -1, as is a node that does not exist.
    EXPECT_EQ(-1, sysfs_read_str("/tmp/node", nullptr, 4));
    EXPECT_EQ(-1, sysfs_read_str("/tmp/node", small, 0));
    EXPECT_EQ(-1, sysfs_read_str("/tmp/missing", small, sizeof small));
    EXPECT_NE(std::string::npos, log().find("sysfs open(/tmp/missing, RD) failed: No such file or directory"));
}

TEST_F(SoakHelpers, SysfsWritesReplaceTheWholeValue)
{
    ASSERT_EQ(0, tk_write_file("/tmp/node", "123456\n"));
    // The result is the number of bytes written. The node held a longer value, so "103456" would
    // remain if the write did not truncate it.
    EXPECT_EQ(2, sysfs_write_int("/tmp/node", 10));
    EXPECT_EQ("10", tk_read_file("/tmp/node"));
    EXPECT_EQ(-1, sysfs_write_str("/tmp/nodir/x", "1"));
    EXPECT_NE(std::string::npos, log().find("sysfs open(/tmp/nodir/x, WR) failed: "));
    EXPECT_EQ(1, path_exists("/tmp/node"));
    EXPECT_EQ(0, path_exists("/tmp/nodir"));
}

TEST_F(SoakHelpers, FanFullAndReleased)
{
    EXPECT_EQ(0, fan_force_full());
    EXPECT_EQ("1", tk_read_file("/sys/class/fan/fan1/manual_control"));
    EXPECT_EQ("255", tk_read_file("/sys/class/fan/fan1/duty"));
    // Here the result is the byte count of the "0" written, unlike fan_force_full, which reports
    // success as 0. The logged rc=1 is the same count.
    EXPECT_EQ(1, fan_release());
    EXPECT_EQ("0", tk_read_file("/sys/class/fan/fan1/manual_control"));
    EXPECT_NE(std::string::npos, log().find("fan: forced FULL (duty=255)"));
    EXPECT_NE(std::string::npos, log().find("fan: released to thermal control (rc=1)"));

    // Speed: the first hwmon entry whose fan1_input reads as a number.
    ASSERT_EQ(0, tk_write_file("/sys/class/hwmon/hwmon0/fan1_input", "4200\n"));
    EXPECT_EQ(4200, fan_rpm_read());
    // With this input gone and the one in hwmon1 not a number, no entry gives a speed and the
    // result is -1.
    unlink("/sys/class/hwmon/hwmon0/fan1_input");
    mkdir("/sys/class/hwmon/hwmon1", 0755);
    ASSERT_EQ(0, tk_write_file("/sys/class/hwmon/hwmon1/fan1_input", "bad\n"));
    EXPECT_EQ(-1, fan_rpm_read());

    // unlink removes duty if it is a file and rmdir if it is a folder; the call that does not fit
    // simply fails. The mkdir below confirms that the path was free.
    unlink("/sys/class/fan/fan1/duty");
    rmdir("/sys/class/fan/fan1/duty");
    ASSERT_EQ(0, mkdir("/sys/class/fan/fan1/duty", 0755)); // a write to a folder fails
    EXPECT_EQ(-1, fan_force_full());
}

TEST_F(SoakHelpers, ReadersOfTemperatureMemoryLoadAndDp)
{
    // Zones: soc-thermal does not match "cpu"; a negative value rounds toward zero.
    mkdir("/sys/class/thermal/thermal_zone1", 0755);
    mkdir("/sys/class/thermal/cooling_device0", 0755);
    ASSERT_EQ(0, tk_write_file("/sys/class/thermal/thermal_zone1/type", "cpu-thermal\n"));
    ASSERT_EQ(0, tk_write_file("/sys/class/thermal/thermal_zone1/temp", "-1500\n"));
    ASSERT_EQ(0, tk_write_file("/sys/class/thermal/cooling_device0/type", "fpga\n"));
    // The reading is in thousandths of a degree: -1500 becomes -1, where rounding down would give
    // -2.
    EXPECT_EQ(-1, cpu_temp_read());
    // The upper-case key finds the board's soc-thermal zone, so the match ignores case.
    EXPECT_EQ(45, thermal_read("SOC"));
    // The type "fpga" was given to a cooling device, and those are not searched: just the thermal
    // zones count.
    EXPECT_EQ(-1, fpga_temp_read());
    ASSERT_EQ(0, tk_write_file("/sys/class/thermal/thermal_zone1/temp", "61999\n"));
    // 61999 is cut to 61, not rounded to 62.
    EXPECT_EQ(61, cpu_temp_read());

    // These values come from the running system, so the test can check no more than their range.
    EXPECT_GT(mem_available_kb(), 0);
    EXPECT_GE(loadavg_x100(), 0);

    // DP: the first status file that exists decides.
    EXPECT_EQ(0, dp_status_read()); // board: "disconnected"
    ASSERT_EQ(0, tk_write_file("/sys/class/drm/card0-DP-1/status", "connected\n"));
    EXPECT_EQ(1, dp_status_read());
    unlink("/sys/class/drm/card0-DP-1/status");
    EXPECT_EQ(-1, dp_status_read());
    mkdir("/sys/class/drm/card1-DP-1", 0755);
    ASSERT_EQ(0, tk_write_file("/sys/class/drm/card1-DP-1/status", "connected\n"));
    EXPECT_EQ(1, dp_status_read());
}

TEST_F(SoakHelpers, KernelLogScanFindsCriticalLinesAgain)
{
    // A missing log counts as nothing found, not as an error.
    EXPECT_EQ(0, dmesg_scan_critical()); // no kernel log at all
    ASSERT_EQ(0, tk_write_file("/var/log/kmsg", "[    1.000000] usb 1-1: new device\n"
                                                "[    2.000000] mmc1: card inserted\n"));
    EXPECT_EQ(0, dmesg_scan_critical());
    // One line per kind of critical message. The logged text is the same line without its leading
    // kernel time stamp.
    struct {
        const char *line;
        const char *logged;
    } cases[] = {
        {"[    3.000000] Kernel panic - not syncing: test", "dmesg critical: Kernel panic - not syncing: test\n"},
        {"[    3.000000] INFO: task kworker blocked: hung task", "dmesg critical: INFO: task kworker blocked: hung task\n"},
        {"[    3.000000] Internal error: Oops: 17 [#1]", "dmesg critical: Internal error: Oops: 17 [#1]\n"},
        {"[    3.000000] kernel BUG at mm/slab.c:100!", "dmesg critical: kernel BUG at mm/slab.c:100!\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        // The write replaces the whole file, so the line of the previous case is gone and the
        // count stays 1.
        ASSERT_EQ(0, tk_write_file("/var/log/kmsg", std::string("[    1.0] boot\n") + c.line + "\n"));
        EXPECT_EQ(1, dmesg_scan_critical());
        EXPECT_EQ(1, dmesg_scan_critical()); // still in the last 200 lines
        EXPECT_NE(std::string::npos, log().find(c.logged));
    }
    // Pushed out of the last 200 lines: no longer seen.
    std::string text = "[    3.0] Kernel panic - old\n";
    // Together with the panic line this makes 201 lines, which puts the panic exactly one line
    // outside the window.
    for (int i = 0; i < 200; i++)
        text += "[    4.0] filler " + std::to_string(i) + "\n";
    ASSERT_EQ(0, tk_write_file("/var/log/kmsg", text));
    EXPECT_EQ(0, dmesg_scan_critical());
}

// Follows every write to set_led: the node becomes a FIFO that a thread of the test
// drains into a list of lines.
class LedWrites {
  public:
    // Has to be constructed before the strip is written, since it replaces the node; lines written
    // earlier are not seen.
    LedWrites()
    {
        unlink("/sys/class/sk6812/fpv/set_led");
        mkfifo("/sys/class/sk6812/fpv/set_led", 0666);
        // Opening a FIFO for both reading and writing does not block while there is no writer, and
        // it keeps a write end open, so the reader sees no end of file between two writes.
        fd_ = open("/sys/class/sk6812/fpv/set_led", O_RDWR | O_CLOEXEC);
        // Started in the constructor's body, when lock_ and lines_, which are declared after
        // reader_, already exist.
        reader_ = std::thread([this] { drain(); });
    }
    ~LedWrites()
    {
        // The reader notices the flag after at most one 50 ms poll. It must be joined before the
        // descriptor it polls is closed.
        stop_ = true;
        reader_.join();
        close(fd_);
    }
    size_t count()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return lines_.size();
    }
    // Waits until at least count lines arrived; a copy of all lines so far.
    std::vector<std::string> wait_lines(size_t count, int timeout_ms = TK_WAIT_MS)
    {
        // On a timeout the lines received so far are returned, so the caller's comparison shows
        // what is missing.
        for (int waited = 0; waited < timeout_ms; waited += 20) {
            {
                std::lock_guard<std::mutex> hold(lock_);
                if (lines_.size() >= count)
                    return lines_;
            }
            usleep(20000);
        }
        std::lock_guard<std::mutex> hold(lock_);
        return lines_;
    }

  private:
    void drain()
    {
        // Keeps the unfinished end of a read, because a read can stop in the middle of a line.
        std::string pending;
        while (!stop_) {
            struct pollfd p = {fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            char buf[65536];
            ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0)
                continue;
            pending.append(buf, (size_t)n);
            size_t nl;
            // Taken after the read, so that count and wait_lines are not held up while the thread
            // waits for data.
            std::lock_guard<std::mutex> hold(lock_);
            while ((nl = pending.find('\n')) != std::string::npos) {
                lines_.push_back(pending.substr(0, nl));
                pending.erase(0, nl + 1);
            }
        }
    }
    int fd_;
    std::atomic<bool> stop_{false};
    std::thread reader_;
    std::mutex lock_;
    std::vector<std::string> lines_;
};

// The expected writes for one strip of 22 LEDs: 0 to 3 and 18 to 21 show the battery colour, 4 to
// 17 the fill. Battery "1 2 3" makes the first line "0 1 2 3".
static std::vector<std::string> strip_lines(const char *battery, const char *fill)
{
    std::vector<std::string> out;
    for (int i = 0; i < 22; i++)
        out.push_back(std::to_string(i) + " " + ((i < 4 || i > 17) ? battery : fill));
    return out;
}

TEST_F(SoakHelpers, LedStripEndsShowBatteryMiddleShowsFill)
{
    LedWrites leds;
    // The first three values are the colour of the two ends, the last three that of the middle.
    led_strip_set(1, 2, 3, 4, 5, 6);
    EXPECT_EQ(strip_lines("1 2 3", "4 5 6"), leds.wait_lines(22));
}

// Stand-in LED daemon: a process named vq_rgbled whose stop state the test reads.
static char process_state(pid_t pid)
{
    std::string stat = tk_read_file("/proc/" + std::to_string(pid) + "/stat");
    // The name stands in parentheses and may itself contain one, so the last is searched for. In
    // "12 (vq_rgbled) T 1" the state letter is two characters after it.
    size_t close_paren = stat.rfind(')');
    return close_paren == std::string::npos ? '?' : stat[close_paren + 2];
}

static pid_t start_named(const char *name)
{
    // The child sleeps until it is killed, so the caller has to kill and reap it. It takes its
    // name after the fork, which is why the callers wait for comm before they rely on it.
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_NAME, name);
        for (;;)
            pause();
    }
    return pid;
}

TEST_F(SoakHelpers, LedCycleFreezesTheDaemonAndEndsDarkAfterTwoHours)
{
    LedWrites leds;
    pid_t daemon = start_named("vq_rgbled");
    ASSERT_TRUE(tk_wait_text("/proc/" + std::to_string(daemon) + "/comm", "vq_rgbled"));
    // Without the virtual clock the two hours of the cycle would pass in real time.
    fake_clock_install(1700000000, 5000);
    stage_fakes_reset();

    ASSERT_EQ(0, led_cycle_start());
    EXPECT_EQ(0, led_cycle_start()); // already running
    // Left alone, it ends by itself after 7200 steps: dark strip, daemon resumed.
    // Each step's sleep yields the processor: on a busy machine the bound runs from the
    // last strip written, and ends once the cycle wrote all it writes before its exit
    // (7200 strips and the dark one).
    const size_t total = 7201u * 22;
    bool ended;
    size_t seen;
    // seen is taken before the wait and compared with the count after it, so a cycle that has
    // stalled ends the loop after a single wait without new lines.
    do {
        seen = leds.count();
        ended = tk_wait_text(MIRROR, "led: thread exit", TK_WAIT_MS);
    } while (!ended && seen < total && leds.count() > seen);
    ASSERT_TRUE(ended);
    std::vector<std::string> lines = leds.wait_lines(total);
    // Has to stop the test on a mismatch, because the checks below index into the list by strip.
    ASSERT_EQ(total, lines.size());
    // The five steps in order, one strip each, then again.
    const char *expect[6][2] = {{"0 80 0", "80 0 0"}, {"80 80 0", "0 80 0"}, {"80 0 0", "0 0 80"},
                                {"0 0 0", "80 80 80"}, {"0 80 0", "0 0 0"},  {"0 80 0", "80 0 0"}};
    for (size_t i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(strip_lines(expect[i][0], expect[i][1]),
                  std::vector<std::string>(lines.begin() + (long)i * 22, lines.begin() + (long)i * 22 + 22));
    }
    // The last 22 lines are the one strip beyond the 7200 steps, with the ends and the middle
    // dark.
    EXPECT_EQ(strip_lines("0 0 0", "0 0 0"), std::vector<std::string>(lines.end() - 22, lines.end()));
    std::string text = log();
    EXPECT_NE(std::string::npos, text.find("led: batt=green  fill=red  \n"));
    EXPECT_NE(std::string::npos, text.find("led: batt=off    fill=white\n"));
    // T is the kernel's letter for a stopped process, so any other state means the daemon runs
    // again.
    EXPECT_NE('T', process_state(daemon));
    // Stopping a cycle that has already ended by itself still succeeds.
    EXPECT_EQ(0, led_cycle_stop());

    // Stopped early: the daemon was frozen while it ran.
    ASSERT_EQ(0, led_cycle_start());
    // The freeze need not have happened when led_cycle_start returns, so up to 4 s of real time
    // are allowed for it.
    for (int i = 0; i < 200 && process_state(daemon) != 'T'; i++)
        usleep(20000);
    EXPECT_EQ('T', process_state(daemon));
    EXPECT_EQ(0, led_cycle_stop());
    EXPECT_NE('T', process_state(daemon));
    // Killed and reaped here, or the paused child would outlive the test.
    kill(daemon, SIGKILL);
    waitpid(daemon, nullptr, 0);
}

TEST_F(SoakHelpers, PanelsAndLeftBacklight)
{
    EXPECT_EQ(0, backlight_left_set(0));
    EXPECT_EQ("0", tk_read_file("/sys/class/backlight/backlight_left/brightness"));
    EXPECT_EQ(0, hw_screen_off());
    EXPECT_EQ("stop", tk_read_file("/sys/bus/i2c/devices/3-0030/compensate"));
    EXPECT_EQ("displayoff", tk_read_file("/sys/bus/i2c/devices/3-0031/cmd"));
    // The numbers are byte counts: 4 for "stop" and 10 for "displayoff".
    EXPECT_NE(std::string::npos, log().find("ui: hw_screen_off[/sys/bus/i2c/devices/3-0030/cmd] compensate=4 cmd=10"));
    // One panel gone: still switched through the other.
    tk_sh("rm -rf /sys/bus/i2c/devices/3-0030");
    // One panel that takes the commands is enough for 0; the missing one shows up in the log with
    // -1 for both writes. With both gone the result is -1.
    EXPECT_EQ(0, hw_screen_on());
    EXPECT_EQ("displayon", tk_read_file("/sys/bus/i2c/devices/3-0031/cmd"));
    EXPECT_EQ("start", tk_read_file("/sys/bus/i2c/devices/3-0031/compensate"));
    EXPECT_NE(std::string::npos, log().find("ui: hw_screen_on[/sys/bus/i2c/devices/3-0030/cmd] cmd=-1 compensate=-1"));
    tk_sh("rm -rf /sys/bus/i2c/devices/3-0031");
    EXPECT_EQ(-1, hw_screen_off());
}

TEST_F(SoakHelpers, ProcessLookupMatchesTheWholeCutName)
{
    // The 22 characters given here are cut to "soak_helper_pro".
    pid_t a = start_named("soak_helper_probe_long"); // the kernel keeps 15 characters
    ASSERT_TRUE(tk_wait_text("/proc/" + std::to_string(a) + "/comm", "soak_helper_pro"));
    EXPECT_EQ(a, proc_find_by_comm("soak_helper_pro"));
    // The key is not cut to match: the full name, a shorter prefix and a name with the newline of
    // the comm file all find nothing.
    EXPECT_EQ(0, proc_find_by_comm("soak_helper_probe_long"));
    EXPECT_EQ(0, proc_find_by_comm("soak_helper_pro\n"));
    EXPECT_EQ(0, proc_find_by_comm("soak_helper"));
    EXPECT_EQ(0, proc_find_by_comm(nullptr));
    EXPECT_EQ(1, proc_alive(a));
    EXPECT_EQ(1, proc_kill_by_comm("soak_helper_pro", SIGKILL));
    // A killed child remains as a zombie that still takes signals until it is reaped, so the
    // checks below need this wait first.
    waitpid(a, nullptr, 0);
    EXPECT_EQ(0, proc_alive(a));
    EXPECT_EQ(0, proc_kill_by_comm("soak_helper_pro", SIGKILL));
    // Process 0 must be refused, because kill would take it as the caller's whole process group,
    // including this test.
    EXPECT_EQ(-1, proc_kill(0, SIGTERM));
    EXPECT_EQ(-1, proc_kill(a, SIGTERM));
    EXPECT_NE(std::string::npos, log().find("kill(" + std::to_string(a) + ", 15) failed: No such process"));
}

TEST_F(SoakHelpers, SpawnCapturesOutputAndReapsExitCodes)
{
    char *ok_argv[] = {(char *)"sh", (char *)"-c", (char *)"echo out; echo err >&2; exit 3", nullptr};
    // The longer old content shows whether the log is truncated when the child starts.
    ASSERT_EQ(0, tk_write_file("/tmp/child.log", "old content that is longer\n"));
    pid_t pid = proc_spawn_capture_log("sh", ok_argv, "/tmp/child.log");
    ASSERT_GT(pid, 0);
    int status = 0, rc = 0;
    // proc_reap returns 0 while the child runs, so this polls for up to 6 s. A normal exit gives 1
    // and puts the exit code, here 3, in status.
    for (int i = 0; i < 300 && (rc = proc_reap(pid, &status)) == 0; i++)
        usleep(20000);
    EXPECT_EQ(1, rc);
    EXPECT_EQ(3, status);
    EXPECT_EQ("out\nerr\n", tk_read_file("/tmp/child.log"));

    char *missing_argv[] = {(char *)"no_such_program_x", nullptr};
    pid = proc_spawn_capture_log("no_such_program_x", missing_argv, "/tmp/child.log");
    // The fork succeeds although the program does not exist, so there is a pid to reap. The
    // failure appears as exit code 127 and as the message the child wrote to the captured log.
    ASSERT_GT(pid, 0);
    while ((rc = proc_reap(pid, &status)) == 0)
        usleep(20000);
    EXPECT_EQ(1, rc);
    EXPECT_EQ(127, status);
    EXPECT_EQ("proc_spawn: execvp failed: no_such_program_x\n", tk_read_file("/tmp/child.log"));

    // A log that cannot be opened: the child inherits the output.
    char *true_argv[] = {(char *)"true", nullptr};
    pid = proc_spawn_capture_log("true", true_argv, "/tmp/nodir/x.log");
    // The log failure is reported, but the program is started all the same.
    ASSERT_GT(pid, 0);
    EXPECT_NE(std::string::npos, log().find("proc_spawn_capture_log: open(/tmp/nodir/x.log) failed: "
                                             "No such file or directory — falling back"));
    while ((rc = proc_reap(pid, &status)) == 0)
        usleep(20000);
    EXPECT_EQ(1, rc);

    // Killed by a signal: -1 with status -1; nothing to wait for: -1.
    char *sleep_argv[] = {(char *)"sleep", (char *)"30", nullptr};
    pid = proc_spawn("sleep", sleep_argv);
    ASSERT_GT(pid, 0);
    // The child sleeps for 30 s, so this poll finds it still running.
    EXPECT_EQ(0, proc_reap(pid, &status));
    kill(pid, SIGKILL);
    while ((rc = proc_reap(pid, &status)) == 0)
        usleep(20000);
    EXPECT_EQ(-1, rc);
    EXPECT_EQ(-1, status);
    // The loop above has already reaped the child, so there is nothing left to wait for.
    EXPECT_EQ(-1, proc_reap(pid, &status));
    EXPECT_EQ(-1, proc_reap(0, &status));
}

// One hexadecimal signal mask line ("SigBlk:", "SigIgn:") of /proc/PID/status.
static unsigned long long status_mask(pid_t pid, const char *key)
{
    std::string status = tk_read_file("/proc/" + std::to_string(pid) + "/status");
    // A missing key gives a mask with all bits set, so a check that expects a clear mask fails
    // instead of passing by accident. Signal n is bit n - 1.
    size_t at = status.find(key);
    return at == std::string::npos ? ~0ULL : strtoull(status.c_str() + at + strlen(key), nullptr, 16);
}

// The targets of the descriptors pid holds open, one per line.
static std::string open_files(pid_t pid)
{
    std::string out;
    tk_sh("for f in /proc/" + std::to_string(pid) + "/fd/*; do readlink $f; done", &out);
    return out;
}

TEST_F(SoakHelpers, SpawnedProgramsInheritNeitherTheCardLogNorTheSignalSetUp)
{
    // As in SoakTest: SIGPIPE ignored, the card's log open; a signal blocked besides.
    ASSERT_GE(debug_log_fd(), 0);
    sigset_t block, saved;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR2);
    // A blocked signal mask passes through fork and exec unless the spawn helper resets it. The
    // old mask is kept to be restored at the end.
    pthread_sigmask(SIG_BLOCK, &block, &saved);
    for (bool capture : {false, true}) {
        SCOPED_TRACE(capture ? "with captured output" : "plain");
        char *argv[] = {(char *)"sleep", (char *)"30", nullptr};
        pid_t pid = capture ? proc_spawn_capture_log("sleep", argv, "/tmp/child.log") : proc_spawn("sleep", argv);
        ASSERT_GT(pid, 0);
        // The name changes at exec, which is also when close-on-exec descriptors are closed.
        // Looking earlier would show the descriptors copied from the test.
        ASSERT_TRUE(tk_wait_text("/proc/" + std::to_string(pid) + "/comm", "sleep")); // executed
        std::string files = open_files(pid);
        EXPECT_EQ(std::string::npos, files.find(MIRROR)) << files;
        EXPECT_EQ(std::string::npos, files.find("/mnt/sdcard")) << files;
        // The whole mask has to be empty, not just the bit of SIGUSR2.
        EXPECT_EQ(0u, status_mask(pid, "SigBlk:"));
        EXPECT_EQ(0u, status_mask(pid, "SigIgn:") & (1ULL << (SIGPIPE - 1)));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

TEST_F(SoakHelpers, StopTimeoutKillsAChildThatIgnoresTerm)
{
    fake_clock_install(1700000000, 5000);
    char *stubborn[] = {(char *)"sh", (char *)"-c", (char *)"trap '' TERM; while :; do sleep 1; done", nullptr};
    pid_t pid = proc_spawn("sh", stubborn);
    ASSERT_GT(pid, 0);
    // The shell has installed its trap once TERM is ignored.
    for (int waited = 0; waited < TK_WAIT_MS && !(status_mask(pid, "SigIgn:") & (1ULL << (SIGTERM - 1))); waited += 10)
        usleep(10000);
    // If TERM arrived before the trap was set it would end the shell, and the step up to SIGKILL
    // would go untested.
    ASSERT_NE(0u, status_mask(pid, "SigIgn:") & (1ULL << (SIGTERM - 1)));
    long before = fake_clock_sleeps();
    EXPECT_EQ(0, proc_stop_timeout(pid, 1500));
    // 30 sleeps for 1500 ms means one poll every 50 ms, with the full time used up before the
    // kill.
    EXPECT_EQ(30, fake_clock_sleeps() - before);
    // The process is gone even as a zombie, so proc_stop_timeout has reaped it as well.
    EXPECT_EQ(0, proc_alive(pid));

    // A child that is already gone is reaped at the first poll.
    char *quick[] = {(char *)"true", nullptr};
    pid = proc_spawn("true", quick);
    ASSERT_GT(pid, 0);
    siginfo_t info;
    // WNOWAIT waits for the exit but leaves the child to be reaped, so it has certainly ended when
    // the stop begins and the count of sleeps below is exact.
    ASSERT_EQ(0, waitid(P_PID, (id_t)pid, &info, WEXITED | WNOWAIT));
    before = fake_clock_sleeps();
    EXPECT_EQ(0, proc_stop_timeout(pid, 1500));
    EXPECT_EQ(1, fake_clock_sleeps() - before);
    EXPECT_EQ(-1, proc_stop_timeout(0, 1500));
}

TEST_F(SoakHelpers, SleepEndsEarlyOnStop)
{
    fake_clock_install(1700000000, 5000);
    // The virtual clock starts at 1000000 ms, so after the sleep it stands at 1060000, which is
    // 1060 s.
    int64_t t0 = mono_ms();
    ag_sleep_ms(60000);
    EXPECT_EQ(60000, mono_ms() - t0);
    EXPECT_EQ(t0 / 1000 + 60, (mono_ms()) / 1000);
    char stamp[32];
    fmt_file_stamp(0, stamp, sizeof stamp);
    EXPECT_EQ(15u, strlen(stamp));
    fmt_wall_time(0, nullptr, 10); // nothing written, no crash
    // Comes last because ag_sleep_ms no longer waits from here on: the second sleep returns with
    // the clock unmoved.
    ag_request_abort();
    t0 = mono_ms();
    ag_sleep_ms(60000);
    EXPECT_EQ(0, mono_ms() - t0);
}

TEST_F(SoakHelpers, BeeperPatternSoundsUntilStopped)
{
    fake_clock_install(1700000000, 5000);
    stage_fakes_reset();
    const std::string pwm = "/sys/class/pwm/pwmchip0/pwm0/";
    ASSERT_EQ(0, buzzer_beat_start());
    EXPECT_EQ(0, buzzer_beat_start());
    // The beat thread sets up the PWM in its own time, so the test waits for the values. 500000 ns
    // is a 2 kHz tone, and the duty of 250000 is half of it.
    ASSERT_TRUE(tk_wait_equal(pwm + "period", "500000"));
    ASSERT_TRUE(tk_wait_equal(pwm + "enable", "1"));
    EXPECT_EQ("250000", tk_read_file(pwm + "duty_cycle"));
    EXPECT_EQ(0, buzzer_beat_stop()); // waits for the burst to end
    EXPECT_EQ("0", tk_read_file(pwm + "enable"));
    std::string text = log();
    EXPECT_NE(std::string::npos, text.find("buzzer: beat thread up\n"));
    EXPECT_NE(std::string::npos, text.find("buzzer: beat thread exit\n"));

    // No beeper: a warning per pattern, the thread keeps going until stopped.
    tk_sh("rm -rf /sys/class/pwm/pwmchip0");
    // The start still succeeds without the hardware; the failure shows up later, in the thread's
    // log line.
    ASSERT_EQ(0, buzzer_beat_start());
    ASSERT_TRUE(tk_wait_text(MIRROR, "buzzer: beeper_init failed (硬件不可用，跳过)\n"));
    EXPECT_EQ(0, buzzer_beat_stop());
}

TEST_F(SoakHelpers, LogLineFormatAndLevels)
{
    ag_log(AG_LOG_I, "main: one %d", 1);
    ag_log(AG_LOG_W, "arbiter: two");
    ag_log(AG_LOG_E, "sd: three %s", "x");
    std::string text = log();
    // "[hh:mm:ss.mmm][AG][L] message": check the frame of each of the last three lines.
    std::vector<std::string> seen;
    size_t at = text.size();
    for (int i = 0; i < 3; i++) {
        // Walks back from the end of the text. at is one past a line's newline, so the search from
        // at - 2 skips that newline and finds the one that ends the line before.
        size_t start = text.rfind('\n', at - 2);
        start = start == std::string::npos ? 0 : start + 1;
        std::string one = text.substr(start, at - start);
        at = start;
        // The frame takes 22 characters and the newline one more, so 23 is the length of a line
        // with an empty message.
        ASSERT_GE(one.size(), 23u) << one;
        for (size_t d : {1, 2, 4, 5, 7, 8, 10, 11, 12})
            EXPECT_TRUE(isdigit((unsigned char)one[d])) << one;
        EXPECT_EQ('[', one[0]);
        EXPECT_EQ(':', one[3]);
        EXPECT_EQ(':', one[6]);
        EXPECT_EQ('.', one[9]);
        EXPECT_EQ("][AG][", one.substr(13, 6));
        EXPECT_EQ("] ", one.substr(20, 2));
        // Keeps the level letter and the message without frame and newline. Inserting at the front
        // restores the order of writing, as the loop meets the newest line first.
        seen.insert(seen.begin(), one.substr(19, 1) + " " + one.substr(22, one.size() - 23));
    }
    EXPECT_EQ((std::vector<std::string>{"I main: one 1", "W arbiter: two", "E sd: three x"}), seen);
    // A message longer than the line buffer is cut, still ending with its newline.
    ag_log(AG_LOG_I, "long: %s", std::string(5000, 'a').c_str());
    text = log();
    EXPECT_EQ('\n', text.back());
    // No run of 2100 letters out of the 5000 may be left, which bounds the length without fixing
    // the exact buffer size.
    EXPECT_EQ(std::string::npos, text.find(std::string(2100, 'a')));
}
