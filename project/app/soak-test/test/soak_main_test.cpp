// SoakTest's start-up, options, exit status, signal and crash handling, run as a program
// on the simulated board with stand-in stages and screens (soak_main_standin): they pass
// at once unless SOAK_FAKE_FAIL names a stage and a failure source, SOAK_FAKE_HOLD a
// stage that runs the LED cycle until the program is stopped, or SOAK_FAKE_PLAYER a
// stage that plays the clip with the real dvr_player until then; a killed run is
// rested by the next start.
#include "sd_card.h"
#include "testkit.h"
#include "thumb_clip.h"

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#define OUT "/tmp/soak_main.out"
#define RUNSTATE "/userdata/aging_run_state"
#define RESULT "/userdata/aging_result.json"
#define SETTINGS "/userdata/visor_menu_settings.json"
#define REC_MARKER "/tmp/recording_active"
#define FAN_MODE "/sys/class/fan/fan1/manual_control"

class SoakMain : public SdCardSuite {
  protected:
    void SetUp() override
    {
        unlink(OUT);
        unsetenv("SOAK_FAKE_FAIL");
        unsetenv("SOAK_FAKE_HOLD");
        unsetenv("SOAK_FAKE_PLAYER");
        tk_sh("umount /mnt/sdcard 2>/dev/null");
        ASSERT_EQ(0, tk_sh("mount -t vfat /dev/mmcblk1p1 /mnt/sdcard && rm -rf /mnt/sdcard/* && "
                           "mkdir -p /mnt/sdcard/video && head -c 1048576 /dev/zero > /mnt/sdcard/video/aging.mp4"));
        tk_sh("rm -f /userdata/aging_*");
    }
    static pid_t start(std::vector<std::string> args = {})
    {
        args.insert(args.begin(), SOAK_STANDIN);
        return tk_start(args, OUT);
    }
};

TEST_F(SoakMain, OptionsAndUsage)
{
    const std::string usage = std::string("Usage: ") + SOAK_STANDIN +
                              " [options]\n  --dry-run, -D    空跑模式：跳过硬件失败判定\n  -h, --help\n\n"
                              "场景配置在 ag_types 中修改（编译期确定）：\n"
                              "  AG_FPV_ENABLED / AG_PLAYBACK_ENABLED / AG_DP_ENABLED\n"
                              "  AG_FPV_DURATION_SEC / AG_PLAYBACK_DURATION_SEC / AG_DP_DURATION_SEC\n";
    struct {
        const char *arg;
        int code;
    } cases[] = {{"-h", 0}, {"--help", 0}, {"-x", 1}, {"--bogus", 1}, {"-D -h", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arg);
        int rc = tk_sh(std::string(SOAK_STANDIN) + " " + c.arg + " 2>/tmp/usage.err >/dev/null");
        EXPECT_EQ(c.code, rc);
        std::string err = tk_read_file("/tmp/usage.err");
        EXPECT_EQ(usage, err.substr(err.find("Usage: ")));
        EXPECT_FALSE(tk_wait_path(RUNSTATE, true, 0)); // nothing started
    }
}

TEST_F(SoakMain, PassThenStopExitsZero)
{
    pid_t pid = start();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(tk_wait_text(OUT, "workflow: ALL PASS\n"));
    EXPECT_EQ("done\n", tk_read_file(RUNSTATE));
    int st = tk_stop(pid, SIGTERM);
    EXPECT_EQ(0, tk_exit_code(st));
    std::string out = tk_read_file(OUT);
    EXPECT_NE(std::string::npos, out.find("[AG] log file: /mnt/sdcard/aging_debug.log\n"));
    EXPECT_NE(std::string::npos, out.find("main: skip killing visor_menu_app (vq_devctl needs to stay alive for K4X7 detection)\n"));
    EXPECT_NE(std::string::npos, out.find("main: runstate at boot = idle\n"));
    EXPECT_NE(std::string::npos, out.find("runstate: wrote 'testing' → /userdata/aging_run_state\n"));
    EXPECT_NE(std::string::npos, out.find("main: caught signal 15 → request abort\n"));
    EXPECT_NE(std::string::npos, out.find("main: exit (failed=0)\n"));
    // The mirror holds the same lines.
    EXPECT_NE(std::string::npos, tk_read_file("/mnt/sdcard/aging_debug.log").find("workflow: ALL PASS\n"));
}

TEST_F(SoakMain, InterruptedRunResumesAndStageFailureExitsTwo)
{
    ASSERT_EQ(0, tk_write_file(RUNSTATE, "testing\n"));
    setenv("SOAK_FAKE_FAIL", "2:4", 1);
    pid_t pid = start();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(tk_wait_text(OUT, "workflow: FAILED (state remains testing, will retry on next boot)\n"));
    int st = tk_stop(pid, SIGINT);
    EXPECT_EQ(2, tk_exit_code(st));
    std::string out = tk_read_file(OUT);
    EXPECT_NE(std::string::npos, out.find("main: runstate at boot = testing\n"));
    EXPECT_NE(std::string::npos, out.find("fake-ui: message Interrupted aging detected, auto-recovering...\n"));
    EXPECT_EQ(std::string::npos, out.find("runstate: wrote"));
    EXPECT_NE(std::string::npos, out.find("main: caught signal 2 → request abort\n"));
    EXPECT_NE(std::string::npos, out.find("main: exit (failed=1)\n"));
    EXPECT_EQ("testing\n", tk_read_file(RUNSTATE));
    std::string result = tk_read_file("/userdata/aging_result.json");
    EXPECT_NE(std::string::npos, result.find("  \"boot_state\": \"testing\",\n"));
    EXPECT_NE(std::string::npos, result.find("  \"fail_src\": \"Playback crash\",\n"));
}

TEST_F(SoakMain, PrecheckFailureEndsTheProgramWithTwo)
{
    tk_sh("umount /mnt/sdcard");
    pid_t pid = start({"--dry-run"});
    ASSERT_GT(pid, 0);
    int st = tk_wait_exit(pid);
    EXPECT_EQ(2, tk_exit_code(st));
    std::string out = tk_read_file(OUT);
    EXPECT_NE(std::string::npos, out.find("main: *** DRY-RUN 模式，所有硬件失败将被忽略 ***\n"));
    EXPECT_NE(std::string::npos, out.find("precheck failed:\nx SD 卡未挂载（/mnt/sdcard 仍在 rootfs 上，请插入 SD 卡） | "));
    EXPECT_EQ("idle\n", tk_read_file(RUNSTATE));
    EXPECT_FALSE(tk_wait_path("/userdata/aging_result.json", true, 0));
}

TEST_F(SoakMain, CrashWritesTheCrashLogAndEndsWithTheSignal)
{
    pid_t pid = start();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(tk_wait_text(OUT, "workflow: ALL PASS\n"));
    kill(pid, SIGSEGV);
    int st = tk_wait_exit(pid);
    ASSERT_TRUE(WIFSIGNALED(st));
    EXPECT_EQ(SIGSEGV, WTERMSIG(st));
    std::string crash = tk_read_file("/mnt/sdcard/aging_crash.log");
    EXPECT_EQ(0u, crash.find("=== SoakTest CRASH sig=11 addr="));
    EXPECT_NE(std::string::npos, crash.find(" stage=4 ===\n"));
    EXPECT_GT(std::count(crash.begin(), crash.end(), '\n'), 3);
    EXPECT_EQ("\n\n", crash.substr(crash.size() - 2));
}

// Run state letter of /proc/PID/stat ('T' while stopped).
static char process_state(pid_t pid)
{
    std::string stat = tk_read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t close_paren = stat.rfind(')');
    return close_paren == std::string::npos ? '?' : stat[close_paren + 2];
}

static bool wait_state(pid_t pid, bool stopped)
{
    for (int waited = 0; waited < TK_WAIT_MS; waited += 20) {
        if ((process_state(pid) == 'T') == stopped)
            return true;
        usleep(20000);
    }
    return false;
}

// A stand-in LED daemon, and a run held in stage 1 whose LED cycle has frozen it.
static void start_frozen_run(pid_t *daemon, pid_t *run)
{
    *daemon = tk_start({"/tmp/vq_rgbled", "600"});
    ASSERT_GT(*daemon, 0);
    ASSERT_TRUE(tk_wait_text("/proc/" + std::to_string(*daemon) + "/comm", "vq_rgbled"));
    setenv("SOAK_FAKE_HOLD", "1", 1);
    unlink(OUT);
    *run = tk_start({SOAK_STANDIN}, OUT);
    ASSERT_GT(*run, 0);
    ASSERT_TRUE(tk_wait_text(OUT, "led: thread up\n"));
    ASSERT_TRUE(wait_state(*daemon, true)); // frozen by the cycle
}

TEST_F(SoakMain, CrashDuringTheLedCycleResumesTheLedDaemon)
{
    ASSERT_EQ(0, tk_sh("cp /bin/sleep /tmp/vq_rgbled"));
    for (int sig : {SIGSEGV, SIGABRT}) {
        SCOPED_TRACE(sig);
        pid_t daemon, pid;
        ASSERT_NO_FATAL_FAILURE(start_frozen_run(&daemon, &pid));
        kill(pid, sig);
        int st = tk_wait_exit(pid);
        ASSERT_TRUE(WIFSIGNALED(st));
        EXPECT_EQ(sig, WTERMSIG(st));
        EXPECT_TRUE(wait_state(daemon, false));
        EXPECT_EQ("0", tk_read_file("/sys/class/fan/fan1/manual_control").substr(0, 1));
        EXPECT_NE(std::string::npos, tk_read_file("/mnt/sdcard/aging_crash.log").find(" stage=1 ===\n"));
        tk_stop(daemon, SIGKILL);
    }
}

TEST_F(SoakMain, HangupEndsTheRunLikeAStop)
{
    // The operator's shell or debug cable going away ends the run as a stop does: the LED
    // daemon runs again, the fan is back under thermal control, the status is 0.
    ASSERT_EQ(0, tk_sh("cp /bin/sleep /tmp/vq_rgbled"));
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        pid_t daemon, pid;
        ASSERT_NO_FATAL_FAILURE(start_frozen_run(&daemon, &pid));
        EXPECT_EQ("1", tk_read_file("/sys/class/fan/fan1/manual_control").substr(0, 1));
        kill(pid, sig);
        int st = tk_wait_exit(pid);
        EXPECT_EQ(0, tk_exit_code(st));
        EXPECT_TRUE(wait_state(daemon, false));
        EXPECT_EQ("0", tk_read_file("/sys/class/fan/fan1/manual_control").substr(0, 1));
        std::string out = tk_read_file(OUT);
        EXPECT_NE(std::string::npos, out.find("main: caught signal " + std::to_string(sig) + " → request abort\n"));
        EXPECT_NE(std::string::npos, out.find("main: exit (failed=0)\n"));
        // All was put back by the program itself: nothing is left for the next start.
        EXPECT_FALSE(tk_wait_path("/var/run/SoakTest.rest", true, 0));
        tk_stop(daemon, SIGKILL);
    }
}

static int count_of(const std::string &text, const std::string &needle)
{
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        n++;
    return n;
}

TEST_F(SoakMain, PlayerDoesNotOutliveAStopOrACrash)
{
    thumb_clip_t clip;
    clip.frames = 300;
    clip.noise = 1;
    ASSERT_EQ(0, thumb_clip_write("/mnt/sdcard/video/aging.mp4", clip));
    setenv("SOAK_FAKE_PLAYER", "2", 1);
    for (int sig : {SIGTERM, SIGHUP, SIGSEGV}) {
        SCOPED_TRACE(sig);
        unlink(OUT);
        unlink("/userdata/vq_log/dvr_player.log");
        pid_t pid = start();
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(tk_wait_text(OUT, "player: spawn pid="));
        ASSERT_TRUE(tk_wait_text("/userdata/vq_log/dvr_player.log", "dvr_player: keyboard_fd="));
        ASSERT_EQ(0, tk_sh("pidof dvr_player >/dev/null"));
        kill(pid, sig);
        int st = tk_wait_exit(pid);
        if (sig != SIGSEGV) {
            EXPECT_EQ(0, tk_exit_code(st));
        } else {
            ASSERT_TRUE(WIFSIGNALED(st));
            EXPECT_EQ(SIGSEGV, WTERMSIG(st));
            EXPECT_NE(std::string::npos, tk_read_file("/mnt/sdcard/aging_crash.log").find(" stage=2 ===\n"));
        }
        EXPECT_EQ(1, tk_sh("pidof dvr_player >/dev/null")); // stopped before the program ended
        std::string out = tk_read_file(OUT);
        EXPECT_EQ(1, count_of(out, "player: spawn pid=")) << out;
        tk_sh("killall -KILL dvr_player 2>/dev/null");
    }
}

TEST_F(SoakMain, KilledRunIsRestedByTheNextStart)
{
    // Killed while it plays in stage 2 with the LED daemon frozen and the fan forced; the
    // settings say auto_record on and a recorder that has died since left its marker, neither
    // of them this program's doing.
    thumb_clip_t clip;
    clip.frames = 300;
    clip.noise = 1;
    ASSERT_EQ(0, thumb_clip_write("/mnt/sdcard/video/aging.mp4", clip));
    ASSERT_EQ(0, tk_sh("cp /bin/sleep /tmp/vq_rgbled"));
    pid_t daemon = tk_start({"/tmp/vq_rgbled", "600"});
    ASSERT_GT(daemon, 0);
    ASSERT_TRUE(tk_wait_text("/proc/" + std::to_string(daemon) + "/comm", "vq_rgbled"));
    // A second LED daemon, stopped by someone else before the run.
    pid_t other = tk_start({"/tmp/vq_rgbled", "600"});
    ASSERT_GT(other, 0);
    ASSERT_TRUE(tk_wait_text("/proc/" + std::to_string(other) + "/comm", "vq_rgbled"));
    kill(other, SIGSTOP);
    ASSERT_TRUE(wait_state(other, true));
    const std::string settings = "{\n  \"record_codec\": 1,\n  \"duration\": 2,\n  \"auto_record\": true\n}\n";
    ASSERT_EQ(0, tk_write_file(SETTINGS, settings));
    ASSERT_EQ(0, tk_write_file(REC_MARKER, ""));
    setenv("SOAK_FAKE_HOLD", "2", 1);
    setenv("SOAK_FAKE_PLAYER", "2", 1);
    pid_t pid = start();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(tk_wait_text(OUT, "player: spawn pid="));
    ASSERT_TRUE(tk_wait_text("/userdata/vq_log/dvr_player.log", "dvr_player: keyboard_fd="));
    ASSERT_TRUE(wait_state(daemon, true));
    EXPECT_EQ("1", tk_read_file(FAN_MODE).substr(0, 1));
    kill(pid, SIGKILL);
    tk_wait_exit(pid);
    // The player ends with its parent.
    bool player_gone = false;
    for (int waited = 0; !player_gone && waited < TK_WAIT_MS; waited += 50) {
        player_gone = tk_sh("pidof dvr_player >/dev/null") == 1;
        usleep(50 * 1000);
    }
    EXPECT_TRUE(player_gone);
    EXPECT_EQ('T', process_state(daemon)); // nothing of the killed program ran
    EXPECT_EQ("1", tk_read_file(FAN_MODE).substr(0, 1));

    // The next start puts back what the killed run drove, even when its own pre-check then
    // fails, and drops the earlier result; what it did not drive stays as it is.
    unsetenv("SOAK_FAKE_HOLD");
    unsetenv("SOAK_FAKE_PLAYER");
    ASSERT_EQ(0, tk_write_file(RESULT, "{\n  \"result\": \"pass\"\n}\n"));
    tk_sh("umount /mnt/sdcard");
    pid = start();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(2, tk_exit_code(tk_wait_exit(pid)));
    EXPECT_TRUE(wait_state(daemon, false));
    EXPECT_EQ('T', process_state(other)); // stopped before the run: not the run's to resume
    EXPECT_EQ("0", tk_read_file(FAN_MODE).substr(0, 1));
    EXPECT_EQ(settings, tk_read_file(SETTINGS));
    EXPECT_TRUE(tk_wait_path(REC_MARKER, true, 0));
    EXPECT_FALSE(tk_wait_path(RESULT, true, 0));
    EXPECT_FALSE(tk_wait_path("/var/run/SoakTest.rest", true, 0));

    // A start after a run that ended by itself finds nothing to put back: a daemon stopped
    // since stays stopped, the fan in the mode it was set to.
    kill(daemon, SIGSTOP);
    ASSERT_TRUE(wait_state(daemon, true));
    tk_write_file(FAN_MODE, "1");
    pid = start();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(2, tk_exit_code(tk_wait_exit(pid)));
    EXPECT_EQ('T', process_state(daemon));
    EXPECT_EQ("1", tk_read_file(FAN_MODE).substr(0, 1));
    tk_write_file(FAN_MODE, "0");
    tk_stop(daemon, SIGKILL);
    tk_stop(other, SIGKILL);
    tk_sh("killall -KILL dvr_player 2>/dev/null");
}

TEST_F(SoakMain, SecondStartBesideARunningOneTouchesNothing)
{
    ASSERT_EQ(0, tk_sh("cp /bin/sleep /tmp/vq_rgbled"));
    pid_t daemon, first;
    ASSERT_NO_FATAL_FAILURE(start_frozen_run(&daemon, &first));
    ASSERT_EQ("1", tk_read_file(FAN_MODE).substr(0, 1));
    const std::string settings = tk_read_file(SETTINGS);
    const std::string runstate = tk_read_file(RUNSTATE);

    for (const char *arg : {"", "-D"}) {
        SCOPED_TRACE(arg);
        std::vector<std::string> args = {SOAK_STANDIN};
        if (*arg)
            args.push_back(arg);
        pid_t second = tk_start(args, "/tmp/soak_second.out");
        ASSERT_GT(second, 0);
        EXPECT_EQ(1, tk_exit_code(tk_wait_exit(second)));
        std::string out = tk_read_file("/tmp/soak_second.out");
        EXPECT_NE(std::string::npos,
                  out.find("main: SoakTest is already running (pid=" + std::to_string(first) + "), exiting\n"))
            << out;
        EXPECT_EQ(std::string::npos, out.find("runstate at boot")) << out;
        EXPECT_EQ('T', process_state(daemon));
        EXPECT_EQ("1", tk_read_file(FAN_MODE).substr(0, 1));
        EXPECT_EQ(settings, tk_read_file(SETTINGS));
        EXPECT_EQ(runstate, tk_read_file(RUNSTATE));
        // The first run's console mirror is neither truncated nor written.
        std::string mirror = tk_read_file("/mnt/sdcard/aging_debug.log");
        EXPECT_NE(std::string::npos, mirror.find("led: thread up\n"));
        EXPECT_EQ(std::string::npos, mirror.find("already running"));
    }
    EXPECT_EQ(0, tk_exit_code(tk_stop(first, SIGTERM)));
    EXPECT_TRUE(wait_state(daemon, false));
    tk_stop(daemon, SIGKILL);
}

// The program's thread ids.
static std::vector<pid_t> threads_of(pid_t pid)
{
    std::string list;
    tk_sh("ls /proc/" + std::to_string(pid) + "/task", &list);
    std::vector<pid_t> tids;
    for (size_t at = 0; at < list.size();) {
        size_t end = list.find('\n', at);
        if (end == std::string::npos)
            end = list.size();
        if (end > at)
            tids.push_back((pid_t)atol(list.substr(at, end - at).c_str()));
        at = end + 1;
    }
    return tids;
}

TEST_F(SoakMain, FaultsInTwoThreadsStillLeaveTheGogglesAtRest)
{
    ASSERT_EQ(0, tk_sh("cp /bin/sleep /tmp/vq_rgbled"));
    for (int sig : {SIGSEGV, SIGBUS}) {
        SCOPED_TRACE(sig);
        pid_t daemon, pid;
        ASSERT_NO_FATAL_FAILURE(start_frozen_run(&daemon, &pid));
        ASSERT_EQ("1", tk_read_file(FAN_MODE).substr(0, 1));
        std::vector<pid_t> tids = threads_of(pid);
        ASSERT_GE(tids.size(), 3u); // the screen loop, the workflow, the LED cycle
        // The main thread and the workflow thread fault one right after the other.
        pid_t other = tids[0] == pid ? tids[1] : tids[0];
        ASSERT_EQ(0, syscall(SYS_tgkill, pid, pid, sig));
        ASSERT_EQ(0, syscall(SYS_tgkill, pid, other, sig));
        int st = tk_wait_exit(pid);
        ASSERT_TRUE(WIFSIGNALED(st));
        EXPECT_EQ(sig, WTERMSIG(st));
        EXPECT_TRUE(wait_state(daemon, false));
        EXPECT_EQ("0", tk_read_file(FAN_MODE).substr(0, 1));
        EXPECT_EQ(0u, tk_read_file("/mnt/sdcard/aging_crash.log").find("=== SoakTest CRASH sig=" + std::to_string(sig)));
        tk_stop(daemon, SIGKILL);
    }
}

#define BEEPER_ENABLE "/sys/class/pwm/pwmchip0/pwm0/enable"

TEST_F(SoakMain, BeeperIsSilentAfterACrashOrAKill)
{
    // The whole program in a dry run: stage 1 beeps five times every 10 s.
    for (int sig : {SIGSEGV, SIGKILL}) {
        SCOPED_TRACE(sig);
        unlink(OUT);
        pid_t pid = tk_start({"SoakTest", "-D"}, OUT);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(tk_wait_text(OUT, "buzzer: beat thread up\n", 2 * TK_WAIT_MS));
        // Within a beep: the first burst comes 2 s after the thread.
        ASSERT_TRUE(tk_wait_equal(BEEPER_ENABLE, "1", 2 * TK_WAIT_MS));
        kill(pid, sig);
        tk_wait_exit(pid);
        if (sig == SIGKILL) {
            EXPECT_EQ("1", tk_read_file(BEEPER_ENABLE)); // nothing of the killed program ran
            // The next start silences it, though its pre-check then fails.
            tk_sh("umount /mnt/sdcard");
            pid = tk_start({"SoakTest", "-D"}, OUT);
            ASSERT_GT(pid, 0);
            EXPECT_EQ(2, tk_exit_code(tk_wait_exit(pid)));
        }
        EXPECT_EQ("0", tk_read_file(BEEPER_ENABLE));
        SetUp();
    }
}
