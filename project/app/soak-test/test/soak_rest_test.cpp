// The real SoakTest in the board with the K4X7 module, vq_devctl, vq_keyboard, the SD card
// with its clip and vq_rec_daemon, killed where no code of it runs: while stage 1 records
// (the next start stops the recording before it deletes anything, and the run after that
// records again), and on the dark FAIL page (the crash handler or the next start switches
// the panels on).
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
#define SETTINGS "/userdata/visor_menu_settings.json"
#define REC_MARKER "/tmp/recording_active"
#define OUT "/var/log/SoakTest.out"

static const char *const kPanelNodes[][2] = {
    {"/sys/bus/i2c/devices/3-0030/cmd", "/sys/bus/i2c/devices/3-0030/compensate"},
    {"/sys/bus/i2c/devices/3-0031/cmd", "/sys/bus/i2c/devices/3-0031/compensate"},
};

class SoakRest : public ::testing::Test {
  protected:
    static tk_recorder_board_t peers;
    pid_t soak = -1;

    static void SetUpTestSuite() { ASSERT_TRUE(tk_recorder_board_start(peers, 300)); }
    static void TearDownTestSuite() { tk_recorder_board_stop(peers); }
    void SetUp() override
    {
        tk_sh("rm -rf " VIDEO_DIR);
        mkdir(VIDEO_DIR, 0755);
        thumb_clip_t clip;
        clip.frames = 300;
        clip.noise = 1;
        ASSERT_EQ(thumb_clip_write(CLIP, clip), 0);
        unlink(RUNSTATE);
        unlink(MIRROR);
        tk_write_file("/dev/video1", "1\n");
        ASSERT_EQ(tk_write_file(SETTINGS, "{\n  \"record_codec\": 0,\n  \"duration\": 0,\n  \"auto_record\": false\n}\n"),
                  0);
    }
    void TearDown() override
    {
        if (soak > 0)
            tk_stop(soak, SIGKILL);
        tk_sh("killall vq_rec_daemon 2>/dev/null; sleep 0.5; killall -KILL vq_rec_daemon 2>/dev/null");
    }
    void start()
    {
        unlink(OUT);
        soak = tk_start({"SoakTest"}, OUT);
        ASSERT_GT(soak, 0);
    }
    static bool logged(const std::string &needle, int timeout_ms = TK_WAIT_MS)
    {
        return tk_wait_text(MIRROR, needle, timeout_ms);
    }
    // Starts a run and waits until stage 1 records.
    void start_recording()
    {
        start();
        ASSERT_TRUE(logged("recorder: recording confirmed (mtime updated)", 8 * TK_WAIT_MS));
        ASSERT_TRUE(logged("scn_fpv: [7] entering wait_for_stage_with_input_switch (3600s)"));
        ASSERT_TRUE(tk_wait_path(REC_MARKER));
    }
    void kill_soak()
    {
        kill(soak, SIGKILL);
        tk_wait_exit(soak);
        soak = -1;
    }
    static pid_t recorder_pid()
    {
        std::string pids;
        tk_sh("pidof vq_rec_daemon", &pids);
        return (pid_t)atol(pids.c_str());
    }
    static std::string ls(const std::string &dir)
    {
        std::string out;
        tk_sh("ls " + dir, &out);
        return out;
    }
};
tk_recorder_board_t SoakRest::peers;

TEST_F(SoakRest, KilledWhileRecordingTheNextStartStopsTheRecordingFirst)
{
    struct {
        const char *what;
        bool precheck_fails; // else the start is stopped before stage 1 records
    } cases[] = {{"pre-check fails", true}, {"stopped at once", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        start_recording();
        pid_t recorder = recorder_pid();
        ASSERT_GT(recorder, 0);
        kill_soak();
        ASSERT_TRUE(tk_wait_path(REC_MARKER, true, 0)); // still recording

        if (c.precheck_fails)
            unlink(CLIP);
        start();
        if (c.precheck_fails) {
            EXPECT_EQ(2, tk_exit_code(tk_wait_exit(soak, 2 * TK_WAIT_MS)));
        } else {
            ASSERT_TRUE(tk_wait_text(OUT, "main: runstate at boot = testing"));
            EXPECT_EQ(0, tk_exit_code(tk_stop(soak, SIGTERM, 4 * TK_WAIT_MS)));
        }
        soak = -1;
        // The recording was closed, never deleted while open; the recorder stays, idle.
        EXPECT_FALSE(tk_wait_path(REC_MARKER, true, 0));
        std::string fds;
        tk_sh("ls -l /proc/" + std::to_string(recorder) + "/fd", &fds);
        EXPECT_EQ(std::string::npos, fds.find("(deleted)")) << fds;
        EXPECT_EQ(0, kill(recorder, 0));
        EXPECT_EQ(tk_read_file(SETTINGS), "{\n  \"record_codec\": 0,\n  \"duration\": 0,\n  \"auto_record\": false\n}\n");
        if (c.precheck_fails)
            EXPECT_NE("", ls(VIDEO_DIR)); // a failed pre-check keeps the recording
        else
            EXPECT_EQ("aging.mp4\n", ls(VIDEO_DIR)); // closed, then cleared by the failure exit

        // The run after that records on the same recorder.
        if (c.precheck_fails) {
            thumb_clip_t clip;
            clip.frames = 300;
            clip.noise = 1;
            ASSERT_EQ(thumb_clip_write(CLIP, clip), 0);
        }
        unlink(MIRROR);
        start_recording();
        EXPECT_EQ(recorder, recorder_pid());
        EXPECT_EQ(0, tk_exit_code(tk_stop(soak, SIGTERM, 2 * TK_WAIT_MS)));
        soak = -1;
        TearDown();
    }
}

TEST_F(SoakRest, DarkFailPageIsLitAgainAfterACrashOrAKill)
{
    for (int sig : {SIGSEGV, SIGKILL}) {
        SCOPED_TRACE(sig);
        SetUp();
        tk_write_file("/dev/video1", "0\n"); // no MIPI signal: stage 1 fails
        start();
        ASSERT_TRUE(logged("workflow: FAILED", 8 * TK_WAIT_MS));
        // 8 s from the screen loop's first sight of the page, which its 500 ms refresh shows.
        ASSERT_TRUE(logged("ui: screen off after 8s on FAIL page", tk_time_ms(8000 + 500)));
        for (const auto &panel : kPanelNodes) {
            ASSERT_EQ("displayoff", tk_read_file(panel[0]));
            ASSERT_EQ("stop", tk_read_file(panel[1]));
        }
        kill(soak, sig);
        int status = tk_wait_exit(soak, 2 * TK_WAIT_MS);
        soak = -1;
        if (sig == SIGSEGV) {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(SIGSEGV, WTERMSIG(status));
        } else {
            EXPECT_EQ("displayoff", tk_read_file(kPanelNodes[0][0])); // nothing of it ran
            unlink(CLIP); // the next start's pre-check fails
            start();
            EXPECT_EQ(2, tk_exit_code(tk_wait_exit(soak, 2 * TK_WAIT_MS)));
            soak = -1;
        }
        for (const auto &panel : kPanelNodes) {
            EXPECT_EQ(0u, tk_read_file(panel[0]).rfind("displayon", 0)) << panel[0];
            EXPECT_EQ(0u, tk_read_file(panel[1]).rfind("start", 0)) << panel[1];
        }
        TearDown();
    }
}
