// The real SoakTest in the board, in a dry run on the SD card with its clip: a crash
// during the recording stage leaves the crash log and the run state "testing"; the next
// start finds it, keeps the file, logs the resumed run and runs from the beginning; a
// stop then ends it with status 0, the result a fail (the run did not finish) naming the
// boot state, the recordings cleared but the clip.
#include "testkit.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#define CRASH "/mnt/sdcard/aging_crash.log"
#define RUNSTATE "/userdata/aging_run_state"
#define RESULT "/userdata/aging_result.json"

static bool has(const std::string &text, const std::string &needle) { return text.find(needle) != std::string::npos; }

TEST(SoakResume, CrashLeavesTestingAndTheNextStartRunsAgain)
{
    pid_t card = tk_start({"sd_sim"});
    ASSERT_TRUE(tk_wait_path("/board/.frame/sd.sock"));
    ASSERT_EQ(0u, tk_board("sd insert 300").rfind("OK", 0));
    ASSERT_EQ(0, tk_sh("mount -t vfat /dev/mmcblk1p1 /mnt/sdcard && mkdir -p /mnt/sdcard/video && "
                       "head -c 2097152 /dev/zero > /mnt/sdcard/video/aging.mp4"));

    // First run: it reaches the recording stage, then crashes.
    pid_t soak = tk_start({"SoakTest", "-D"}, "/tmp/soak1.out");
    ASSERT_GT(soak, 0);
    ASSERT_TRUE(tk_wait_text("/tmp/soak1.out", "mock_rec: started"));
    EXPECT_EQ("testing\n", tk_read_file(RUNSTATE));
    kill(soak, SIGSEGV);
    int st = tk_wait_exit(soak);
    ASSERT_TRUE(WIFSIGNALED(st));
    EXPECT_EQ(SIGSEGV, WTERMSIG(st));
    std::string crash = tk_read_file(CRASH);
    EXPECT_EQ(0u, crash.find("=== SoakTest CRASH sig=11 addr="));
    EXPECT_TRUE(has(crash, " stage=1 ===\n"));
    EXPECT_EQ("testing\n", tk_read_file(RUNSTATE));
    EXPECT_FALSE(tk_wait_path(RESULT, true, 0));
    tk_sh("killall -CONT vq_rgbled 2>/dev/null");

    // Second run: resumed from the beginning.
    sleep(1); // a new start stamp, so a new event log
    soak = tk_start({"SoakTest", "-D"}, "/tmp/soak2.out");
    ASSERT_GT(soak, 0);
    ASSERT_TRUE(tk_wait_text("/tmp/soak2.out", "mock_rec: started"));
    std::string out = tk_read_file("/tmp/soak2.out");
    EXPECT_TRUE(has(out, "main: runstate at boot = testing\n"));
    EXPECT_FALSE(has(out, "runstate: wrote"));
    EXPECT_TRUE(has(out, "scn_fpv: enter (duration=3600s)\n"));
    std::string events;
    ASSERT_EQ(0, tk_sh("cat \"$(ls -t /mnt/sdcard/老化_*.log | head -1)\"", &events));
    EXPECT_TRUE(has(events, ",总流程,启动,主控,断电恢复,注意,检测到上次老化被中断（断电或意外重启），已自动恢复运行\n"));
    std::string segments;
    tk_sh("ls /mnt/sdcard/video", &segments);
    EXPECT_TRUE(has(segments, "aging_mock_"));

    st = tk_stop(soak, SIGTERM, 2 * TK_WAIT_MS);
    EXPECT_EQ(0, tk_exit_code(st));
    EXPECT_EQ("testing\n", tk_read_file(RUNSTATE));
    std::string result = tk_read_file(RESULT);
    // Stopped in its first stage: no pass, though nothing was latched.
    EXPECT_TRUE(has(result, "  \"result\": \"fail\",\n  \"boot_state\": \"testing\",\n")) << result;
    EXPECT_TRUE(has(result, "  \"stage_fpv\": \"pending\",\n"));
    EXPECT_TRUE(has(result, "  \"sn\": \"UNKNOWN\",\n"));
    std::string left;
    tk_sh("ls /mnt/sdcard/video", &left);
    EXPECT_EQ("aging.mp4\n", left);
    EXPECT_TRUE(has(tk_read_file("/tmp/soak2.out"), "main: exit (failed=0)\n"));
    tk_sh("umount /mnt/sdcard");
    tk_stop(card);
}
