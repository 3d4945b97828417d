// The real SoakTest in the board with the K4X7 module, vq_devctl, vq_keyboard, the SD
// card with its clip and vq_rec_daemon: a stop during the recording stage (recordings
// cleared but the clip, the settings left with auto_record off, the run state still
// "testing", status 0), a stop before the recording is confirmed (the recorder left
// stopped with auto_record off, whatever video comes later), and a recording that never
// starts (the FAIL page, the panels dark after 8 s and woken by a key press, on again
// after the stop, status 2); a crash while recording (the recorder stopped with
// auto_record off, the backlight and the fan back, no result file), and a hang-up of the
// operator's terminal (the recorder started by the pre-check keeps running).
#include "testkit.h"
#include "thumb_clip.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#define MIRROR "/mnt/sdcard/aging_debug.log"
#define VIDEO_DIR "/mnt/sdcard/video"
#define CLIP VIDEO_DIR "/aging.mp4"
#define RUNSTATE "/userdata/aging_run_state"
#define RESULT "/userdata/aging_result.json"
#define SETTINGS "/userdata/visor_menu_settings.json"
#define PANEL1_CMD "/sys/bus/i2c/devices/3-0030/cmd"
#define REC_LOG "/userdata/rec_debug.log"
#define REC_MARKER "/tmp/recording_active"
#define CRASH "/mnt/sdcard/aging_crash.log"
#define BACKLIGHT_LEFT "/sys/class/backlight/backlight_left/brightness"
#define FAN_MODE "/sys/class/fan/fan1/manual_control"

class SoakRun : public ::testing::Test {
  protected:
    static tk_recorder_board_t peers;
    pid_t soak = -1;

    static void SetUpTestSuite()
    {
        ASSERT_TRUE(tk_recorder_board_start(peers, 300));
    }
    static void TearDownTestSuite()
    {
        tk_recorder_board_stop(peers);
    }
    void SetUp() override
    {
        tk_sh("rm -rf " VIDEO_DIR);
        mkdir(VIDEO_DIR, 0755);
        thumb_clip_t clip;
        clip.frames = 300; // 10 s, with noise: well above the recorder's 64 KB rule for its clean-up
        clip.noise = 1;
        ASSERT_EQ(thumb_clip_write(CLIP, clip), 0);
        unlink(RUNSTATE);
        unlink(RESULT);
        tk_write_file("/dev/video1", "1\n");
        ASSERT_EQ(tk_write_file(SETTINGS, "{\n  \"record_codec\": 0,\n  \"duration\": 0,\n  \"auto_record\": false\n}\n"),
                  0);
    }
    void TearDown() override
    {
        if (soak > 0)
            tk_stop(soak, SIGKILL);
        tk_sh("killall vq_rec_daemon 2>/dev/null; sleep 0.5; killall -KILL vq_rec_daemon 2>/dev/null");
        tk_sh("killall -CONT vq_rgbled 2>/dev/null");
    }
    // own_session: as from the operator's shell, in a process group of its own.
    void start(bool own_session = false)
    {
        if (own_session)
            soak = tk_start({"setsid", "SoakTest"}, "/var/log/SoakTest.out");
        else
            soak = tk_start({"SoakTest"}, "/var/log/SoakTest.out");
        ASSERT_GT(soak, 0);
    }
    // Starts a run and waits until stage 1 records.
    void start_recording(bool own_session = false)
    {
        start(own_session);
        ASSERT_TRUE(logged("recorder: recording confirmed (mtime updated)", 8 * TK_WAIT_MS));
        ASSERT_TRUE(logged("scn_fpv: [7] entering wait_for_stage_with_input_switch (3600s)"));
        ASSERT_TRUE(tk_wait_path(REC_MARKER));
    }
    // Status of SoakTest after SIGTERM.
    int stop()
    {
        int status = tk_stop(soak, SIGTERM, 2 * TK_WAIT_MS);
        soak = -1;
        return tk_exit_code(status);
    }
    static bool logged(const std::string &needle, int timeout_ms = TK_WAIT_MS)
    {
        return tk_wait_text(MIRROR, needle, timeout_ms);
    }
    static void inject(const std::string &line)
    {
        int fd = tk_connect_tcp(22345);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, line.data(), line.size()), (ssize_t)line.size());
        std::string reply;
        EXPECT_TRUE(tk_read_line(fd, reply));
        close(fd);
    }
};
tk_recorder_board_t SoakRun::peers;

TEST_F(SoakRun, StopDuringTheRecordingStage)
{
    start();
    ASSERT_TRUE(logged("ui: lvgl ready (BUILD_UI)"));
    ASSERT_TRUE(logged("scn_fpv: K4X7 → 已在线，开始测试", 2 * TK_WAIT_MS));
    ASSERT_TRUE(logged("recorder: recording confirmed (mtime updated)", 6 * TK_WAIT_MS));
    ASSERT_TRUE(logged("scn_fpv: [7] entering wait_for_stage_with_input_switch (3600s)"));
    EXPECT_EQ(tk_read_file(RUNSTATE), "testing\n");
    std::string files;
    tk_sh("ls " VIDEO_DIR, &files);
    EXPECT_NE(files, "aging.mp4\n"); // a recording besides the clip

    EXPECT_EQ(stop(), 0); // nothing latched
    files.clear();
    tk_sh("ls " VIDEO_DIR, &files);
    EXPECT_EQ(files, "aging.mp4\n");
    EXPECT_EQ(tk_read_file(SETTINGS), "{\n  \"record_codec\": 0,\n  \"duration\": 0,\n  \"auto_record\": false\n}\n");
    EXPECT_EQ(tk_read_file(RUNSTATE), "testing\n");
    std::string result = tk_read_file(RESULT);
    // Nothing latched, but a run stopped before its end is no pass.
    EXPECT_NE(result.find("\"result\": \"fail\""), std::string::npos) << result;
    EXPECT_NE(result.find("\"stage_fpv\": \"pending\""), std::string::npos) << result;
    EXPECT_NE(result.find("\"fail_src\": \"\""), std::string::npos) << result;
    std::string log = tk_read_file(MIRROR);
    EXPECT_NE(log.find("recorder: SIGUSR2 sent → stop"), std::string::npos);
    EXPECT_NE(log.find("scn_fpv: leave rc=-1"), std::string::npos);
    EXPECT_FALSE(tk_wait_path("/var/run/SoakTest.rest", true, 0)); // all put back by the stop
}

TEST_F(SoakRun, StopBeforeTheRecordingIsConfirmedLeavesTheRecorderStopped)
{
    // Where the stop lands in stage 1 (the line it follows) and the video the FPGA passes.
    struct {
        const char *what;
        const char *after;
        const char *video;
    } cases[] = {
        {"first priming wait", "scn_fpv: [0] prime rkcif", "1\n"},
        {"second priming wait", "scn_fpv: [3.1] wait 3s", "1\n"},
        {"start signalled, recording not yet confirmed", "recorder: SIGUSR1 sent (attempt 1/12)", "1\n"},
        {"start retried without video", "recorder: SIGUSR1 sent (attempt 2/12)", "0\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        unlink(MIRROR);
        unlink(REC_LOG);
        tk_write_file("/dev/video1", c.video);
        start();
        ASSERT_TRUE(logged(c.after, 8 * TK_WAIT_MS));
        EXPECT_EQ(stop(), 0);
        std::string log = tk_read_file(MIRROR);
        EXPECT_NE(log.find("scn_fpv: leave rc=-1"), std::string::npos);
        EXPECT_EQ(tk_read_file(SETTINGS), "{\n  \"record_codec\": 0,\n  \"duration\": 0,\n  \"auto_record\": false\n}\n");
        // Whatever was started is stopped; video that comes (again) starts nothing.
        EXPECT_TRUE(tk_wait_path(REC_MARKER, false));
        tk_write_file("/dev/video1", "0\n");
        if (std::string(c.video) == "1\n") {
            EXPECT_TRUE(tk_wait_text(REC_LOG, "MIPI signal lost"));
        }
        size_t mark = tk_read_file(REC_LOG).size();
        tk_write_file("/dev/video1", "1\n");
        EXPECT_TRUE(tk_wait_text(REC_LOG, "auto_record disabled — not starting", TK_WAIT_MS, mark));
        EXPECT_FALSE(tk_wait_path(REC_MARKER, true, 0));
        std::string files;
        tk_sh("ls " VIDEO_DIR, &files);
        EXPECT_EQ(files, "aging.mp4\n");
        TearDown();
    }
}

TEST_F(SoakRun, RecordingThatNeverStartsEndsOnTheFailPage)
{
    tk_write_file("/dev/video1", "0\n"); // no MIPI signal from the FPGA
    start();
    ASSERT_TRUE(logged("recorder: SIGUSR1 sent (attempt 1/12)", 8 * TK_WAIT_MS));
    // Twelve attempts of ten 500 ms checks each from the first signal.
    ASSERT_TRUE(logged("recorder: recording did not start after 12 attempts", tk_time_ms(12 * 10 * 500)));
    ASSERT_TRUE(logged("workflow: FAILED"));
    ASSERT_TRUE(logged("ui: key-watch connected to vq_keyboard TCP"));
    ASSERT_TRUE(logged("ui: screen off after 8s on FAIL page", tk_time_ms(8000)));
    EXPECT_EQ(tk_read_file(PANEL1_CMD), "displayoff");
    inject("EVENT OK PRESSED SHORT\n");
    ASSERT_TRUE(logged("ui: screen on (key wakeup)"));
    EXPECT_EQ(tk_read_file(PANEL1_CMD).rfind("displayon", 0), 0u);
    // Dark again 8 s later; the stop then leaves the panels on.
    size_t mark = tk_read_file(MIRROR).find("ui: screen on (key wakeup)");
    ASSERT_TRUE(tk_wait_text(MIRROR, "ui: screen off after 8s on FAIL page", tk_time_ms(8000), mark));
    EXPECT_EQ(tk_read_file(PANEL1_CMD), "displayoff");

    EXPECT_EQ(stop(), 2);
    EXPECT_FALSE(tk_wait_path("/var/run/SoakTest.rest", true, 0));
    EXPECT_EQ(tk_read_file(PANEL1_CMD).rfind("displayon", 0), 0u);
    EXPECT_EQ(tk_read_file("/sys/bus/i2c/devices/3-0031/cmd").rfind("displayon", 0), 0u);
    EXPECT_EQ(tk_read_file(RUNSTATE), "testing\n");
    std::string result = tk_read_file(RESULT);
    EXPECT_NE(result.find("\"result\": \"fail\""), std::string::npos) << result;
    EXPECT_NE(result.find("\"fail_src\": \"Record stall\""), std::string::npos) << result;
    EXPECT_NE(result.find("\"stage_fpv\": \"fail\""), std::string::npos) << result;
}

TEST_F(SoakRun, CrashDuringTheRecordingStageLeavesTheGogglesAtRest)
{
    for (int sig : {SIGSEGV, SIGABRT}) {
        SCOPED_TRACE(sig);
        SetUp();
        unlink(MIRROR);
        unlink(CRASH);
        // An earlier run's pass.
        ASSERT_EQ(tk_write_file(RESULT, "{\n  \"result\": \"pass\"\n}\n"), 0);
        start_recording();
        EXPECT_FALSE(tk_wait_path(RESULT, true, 0));
        EXPECT_EQ(tk_read_file(BACKLIGHT_LEFT).substr(0, 1), "0");
        EXPECT_EQ(tk_read_file(FAN_MODE).substr(0, 1), "1");
        kill(soak, sig);
        int status = tk_wait_exit(soak, 2 * TK_WAIT_MS);
        soak = -1;
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), sig);
        // The crash log and no result; the closing steps of a stop ran first.
        EXPECT_NE(tk_read_file(CRASH).find(" stage=1 ===\n"), std::string::npos);
        EXPECT_FALSE(tk_wait_path(RESULT, true, 0));
        EXPECT_EQ(tk_read_file(RUNSTATE), "testing\n");
        EXPECT_FALSE(tk_wait_path(REC_MARKER, true, 0));
        EXPECT_EQ(tk_read_file(SETTINGS), "{\n  \"record_codec\": 0,\n  \"duration\": 0,\n  \"auto_record\": false\n}\n");
        EXPECT_NE(tk_read_file(BACKLIGHT_LEFT).substr(0, 1), "0");
        EXPECT_EQ(tk_read_file(FAN_MODE).substr(0, 1), "0");
        EXPECT_EQ(tk_sh("pidof vq_rec_daemon >/dev/null"), 0); // stopped, not ended
        TearDown();
    }
}

TEST_F(SoakRun, HangupOfTheOperatorsTerminalLeavesTheRecorderRunning)
{
    // The pre-check starts the recorder; a hang-up reaches SoakTest's whole process group.
    ASSERT_NE(tk_sh("pidof vq_rec_daemon >/dev/null"), 0);
    start_recording(true);
    pid_t recorder = 0;
    std::string pids;
    tk_sh("pidof vq_rec_daemon", &pids);
    recorder = (pid_t)atol(pids.c_str());
    ASSERT_GT(recorder, 0);
    kill(-soak, SIGHUP);
    EXPECT_EQ(tk_exit_code(tk_wait_exit(soak, 2 * TK_WAIT_MS)), 0);
    soak = -1;
    std::string log = tk_read_file(MIRROR);
    EXPECT_NE(log.find("recorder: SIGUSR2 sent → stop"), std::string::npos);
    EXPECT_EQ(log.find("recorder: still recording after"), std::string::npos) << log;
    EXPECT_FALSE(tk_wait_path(REC_MARKER, true, 0));
    EXPECT_EQ(kill(recorder, 0), 0); // still the goggles' recorder
}
