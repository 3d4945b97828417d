// A real soak run on a 64 GB card: the workflow with the real stages and screens drives
// vq_rec_daemon, dvr_player, vq_devctl with the K4X7 module and vq_keyboard through both
// stages to the pass. The clock is the real one until the recorder's start is confirmed,
// then runs 30 times faster (sleeps shortened to match), so the stages (15 and 5 minutes
// here) and the monitor's minute pass quickly while the recorder keeps writing in real
// time and every monitor sample sees its recording grow.
#include "ag_arbiter.h"
#include "ag_hw.h"
#include "ag_log.h"
#include "ag_runstate.h"
#include "ag_stages.h"
#include "ag_types.h"
#include "ag_workflow.h"
#include "child_run.h"
#include "soak_files.h"
#include "testkit.h"
#include "thumb_clip.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#define SETTINGS "/userdata/visor_menu_settings.json"
#define STORE "/dev/vendor_storage"
#define GIB (1024LL * 1024 * 1024)
#define PACE 30
#define FPV_STAGE_S 900      // 30 s of real time once paced: 15 monitor samples
#define PLAYBACK_STAGE_S 300 // 10 s with the player on the panels

static std::atomic<int64_t> paced_since{0}; // real monotonic ms when pacing began, 0 before

static int64_t real_ms(clockid_t id)
{
    struct timespec ts;
    clock_gettime(id, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}
// Virtual milliseconds gained on the real clock since pacing began.
static int64_t gained_ms()
{
    int64_t since = paced_since;
    return since ? (real_ms(CLOCK_MONOTONIC) - since) * (PACE - 1) : 0;
}
static int64_t paced_mono() { return real_ms(CLOCK_MONOTONIC) + gained_ms(); }
static int64_t paced_boot() { return real_ms(CLOCK_BOOTTIME) + gained_ms(); }
static time_t paced_wall() { return time(nullptr) + (time_t)(gained_ms() / 1000); }
static void paced_sleep(int ms) { usleep((useconds_t)ms * 1000 / (paced_since ? PACE : 1)); }
static const ag_clock_ops_t paced_clock = {paced_mono, paced_boot, paced_wall, paced_sleep};

class SoakCardRun : public ::testing::Test {
  protected:
    static tk_recorder_board_t peers;

    static void SetUpTestSuite()
    {
        ASSERT_TRUE(tk_recorder_board_start(peers, 65536));
    }
    static void TearDownTestSuite()
    {
        tk_sh("killall vq_rec_daemon 2>/dev/null; sleep 0.5; killall -KILL vq_rec_daemon 2>/dev/null");
        tk_sh("killall -KILL dvr_player 2>/dev/null");
        tk_recorder_board_stop(peers);
    }
    void SetUp() override
    {
        ASSERT_EQ(mkdir(AG_VIDEO_DIR, 0755), 0);
        thumb_clip_t clip;
        clip.frames = 300; // 10 s
        clip.noise = 1;
        ASSERT_EQ(thumb_clip_write(AG_PLAYBACK_CLIP, clip), 0);
        ASSERT_EQ(tk_write_file(SETTINGS, "{\n  \"record_codec\": 0,\n  \"duration\": 0,\n  \"auto_record\": false\n}\n"),
                  0);
        ASSERT_EQ(tk_write_file(STORE, ""), 0);
        tk_write_file("/dev/video1", "1\n");
        unlink(AG_RUNSTATE_PATH);
        unlink(AG_RESULT_PATH);
    }
};
tk_recorder_board_t SoakCardRun::peers;

TEST_F(SoakCardRun, RealRunOnA64GbCardPassesBothStages)
{
    EXPECT_GT(sd_free_bytes(), 60 * GIB); // the card's free space as a real 64 GB card shows it
    ASSERT_EQ(0, in_child([] {
        ag_config_t *cfg = ag_config();
        cfg->fpv_duration_sec = FPV_STAGE_S;
        cfg->playback_duration_sec = PLAYBACK_STAGE_S;
        ag_clock_override(&paced_clock);
        ag_result_t *rec = ag_result();
        ag_result_init(rec);
        rec->planned_s = ag_planned_total(cfg);
        strcpy(rec->sn, "SN64G");
        debug_log_open();
        workflow_set_boot_state(AG_RUN_IDLE);
        runstate_write(AG_RUN_TESTING); // as at start-up: the recorder leaves its link check off
        ASSERT_EQ(ui_init(), 0);
        std::thread pacer([] {
            if (tk_wait_text(AG_DEBUG_LOG_PATH, "recorder: recording confirmed (mtime updated)", 6 * TK_WAIT_MS))
                paced_since = real_ms(CLOCK_MONOTONIC);
        });
        std::thread workflow([] {
            workflow_thread(nullptr);
            ag_request_abort();
        });
        ui_loop();
        workflow.join();
        pacer.join();
        ui_deinit();

        EXPECT_EQ(0, ag_failed()) << rec->fail_detail;
        EXPECT_EQ(AG_STAGE_FINISHED, rec->stage);
        EXPECT_EQ(AG_RESULT_PASS, rec->stage_result[AG_STAGE_FPV]);
        EXPECT_EQ(AG_RESULT_PASS, rec->stage_result[AG_STAGE_PLAYBACK]);
        EXPECT_EQ("done\n", tk_read_file(AG_RUNSTATE_PATH));
        std::string result = tk_read_file(AG_RESULT_PATH);
        EXPECT_NE(std::string::npos, result.find("  \"result\": \"pass\",\n")) << result;
        std::string log = tk_read_file(AG_DEBUG_LOG_PATH);
        for (const char *line : {"recorder: vq_rec_daemon not running, trying to spawn", "scn_fpv: leave rc=0",
                                 "player: spawn pid=", "scn_playback: leave rc=0", "workflow: ALL PASS"})
            EXPECT_NE(std::string::npos, log.find(line)) << line;
        EXPECT_EQ(std::string::npos, log.find("sd: evict")) << "nothing evicted on a card this size";
        std::string events;
        tk_sh("cat " AG_SDCARD_DIR "/老化_SN64G_*.log", &events);
        // The monitor watched the recording for many samples, none of them stale.
        EXPECT_GE(count_of(events, ",图传录制,图传录制,监控,采样,记录,"), 8u) << events;
        EXPECT_EQ(0u, count_of(events, "SD循环覆盖"));
        std::string files;
        tk_sh("ls " AG_VIDEO_DIR, &files);
        EXPECT_EQ("aging.mp4\n", files); // recordings removed at the end
    }));
}
