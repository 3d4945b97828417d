// Real soak runs with the real stages and screens driving vq_rec_daemon, dvr_player,
// vq_devctl with the K4X7 module and vq_keyboard: a 64 GB card through both stages to the
// pass, and a small card on which the recorder keeps stopping at its own free-space floor
// and the soak's eviction of the closed recording lets it go on. The clock is the real
// one until the recorder's start is confirmed, then runs PACE times faster (sleeps
// shortened to match), so the stages and the monitor's minute pass quickly while the
// recorder keeps writing in real time and every monitor sample sees its recording grow.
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
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

#define SETTINGS "/userdata/visor_menu_settings.json"
#define REC_LOG "/userdata/rec_debug.log"
#define STORE "/dev/vendor_storage"
#define MIB (1024LL * 1024)
#define GIB (1024 * MIB)
#define FPV_STAGE_S 900      // 30 s of real time once paced: 15 monitor samples
#define PLAYBACK_STAGE_S 300 // 10 s with the player on the panels

static std::atomic<int> pace{30};
static std::atomic<int64_t> paced_since{0}; // real monotonic ms when pacing began, 0 before
static std::atomic<int64_t> jumped_ms{0};   // virtual time added at once, to end a stage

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
    return jumped_ms + (since ? (real_ms(CLOCK_MONOTONIC) - since) * (pace - 1) : 0);
}
static int64_t paced_mono() { return real_ms(CLOCK_MONOTONIC) + gained_ms(); }
static int64_t paced_boot() { return real_ms(CLOCK_BOOTTIME) + gained_ms(); }
static time_t paced_wall() { return time(nullptr) + (time_t)(gained_ms() / 1000); }
static void paced_sleep(int ms) { usleep((useconds_t)ms * 1000 / (paced_since ? pace.load() : 1)); }
static const ag_clock_ops_t paced_clock = {paced_mono, paced_boot, paced_wall, paced_sleep};

// Runs the workflow as main does (screens in this thread), pacing the clock from the
// recorder's confirmed start.
static void run_paced_workflow(const char *sn)
{
    ag_config_t *cfg = ag_config();
    ag_clock_override(&paced_clock);
    ag_result_t *rec = ag_result();
    ag_result_init(rec);
    rec->planned_s = ag_planned_total(cfg);
    strcpy(rec->sn, sn);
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
}

// A fresh card of card_mb in the slot, mounted, with the clip; the settings, vendor
// storage, video signal and run files as before a run.
static void use_card(int card_mb)
{
    tk_sh("umount /mnt/sdcard 2>/dev/null");
    tk_board("sd remove");
    ASSERT_EQ(0u, tk_board("sd insert " + std::to_string(card_mb)).rfind("OK", 0));
    ASSERT_EQ(0, tk_sh("mount -t vfat /dev/mmcblk1p1 /mnt/sdcard"));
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
    unlink(REC_LOG);
}

static void stop_recorder_and_player()
{
    tk_sh("killall vq_rec_daemon 2>/dev/null; sleep 0.5; killall -KILL vq_rec_daemon 2>/dev/null");
    tk_sh("killall -KILL dvr_player 2>/dev/null");
}

class SoakCardRun : public ::testing::Test {
  protected:
    static tk_recorder_board_t peers;

    static void SetUpTestSuite()
    {
        ASSERT_TRUE(tk_recorder_board_start(peers, 65536));
    }
    static void TearDownTestSuite()
    {
        tk_recorder_board_stop(peers);
    }
    void TearDown() override { stop_recorder_and_player(); }
};
tk_recorder_board_t SoakCardRun::peers;

TEST_F(SoakCardRun, RealRunOnA64GbCardPassesBothStages)
{
    use_card(65536);
    pace = 30;
    EXPECT_GT(sd_free_bytes(), 60 * GIB); // the card's free space as a real 64 GB card shows it
    ASSERT_EQ(0, in_child([] {
        ag_config()->fpv_duration_sec = FPV_STAGE_S;
        ag_config()->playback_duration_sec = PLAYBACK_STAGE_S;
        run_paced_workflow("SN64G");
        ag_result_t *rec = ag_result();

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

// The event log of the run with serial number sn.
static std::string events_of(const std::string &sn)
{
    std::string events;
    tk_sh("cat " AG_SDCARD_DIR "/老化_" + sn + "_*.log 2>/dev/null", &events);
    return events;
}

// A small card, where the recorder's segment outgrows the free space above its 100 MB
// floor.
TEST_F(SoakCardRun, SmallCardRecorderStoppedAtItsFloorGoesOnOnceItsClosedRecordingIsEvicted)
{
    use_card(128);
    // Other files leave 106 MB: the first segment ends at the recorder's first space
    // check (about 10 MB in), which leaves it below its floor until space is freed.
    struct statvfs vfs;
    ASSERT_EQ(0, statvfs(AG_SDCARD_DIR, &vfs));
    long long filler = (long long)vfs.f_bavail * (long long)vfs.f_frsize - 106 * MIB;
    ASSERT_GT(filler, 0);
    int fd = open(AG_SDCARD_DIR "/filler.bin", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, fallocate(fd, 0, 0, (off_t)filler));
    close(fd);
    pace = 10; // a sample every 6 s: the recorder's 2 s retries fit well between two
    ASSERT_EQ(0, in_child([] {
        ag_config()->fpv_duration_sec = 3600;
        ag_config()->playback_enabled = 0;
        // The stage ends once the recorder went on after its stop and the monitor then
        // took three more samples.
        std::thread ender([] {
            size_t low = std::string::npos;
            for (int waited = 0; low == std::string::npos && waited < 8 * TK_WAIT_MS; waited += 100) {
                low = tk_read_file(REC_LOG).find("SD card low (");
                usleep(100 * 1000);
            }
            if (low != std::string::npos && tk_wait_text(AG_DEBUG_LOG_PATH, "sd: evict oldest ", 4 * TK_WAIT_MS) &&
                tk_wait_text(REC_LOG, "file created: ", 2 * TK_WAIT_MS, low)) {
                size_t samples = count_of(events_of("SNSMALL"), ",监控,采样,记录,");
                for (int waited = 0; waited < 4 * TK_WAIT_MS; waited += 100) {
                    if (count_of(events_of("SNSMALL"), ",监控,采样,记录,") >= samples + 3 || ag_should_stop())
                        break;
                    usleep(100 * 1000);
                }
            }
            jumped_ms += 3600 * 1000;
        });
        run_paced_workflow("SNSMALL");
        ender.join();
        ag_result_t *rec = ag_result();

        EXPECT_EQ(0, ag_failed()) << rec->fail_detail;
        EXPECT_EQ(AG_RESULT_PASS, rec->stage_result[AG_STAGE_FPV]);
        EXPECT_NE(std::string::npos, tk_read_file(AG_RESULT_PATH).find("  \"result\": \"pass\",\n"));
        std::string rec_log = tk_read_file(REC_LOG);
        size_t low = rec_log.find("SD card low (");
        ASSERT_NE(std::string::npos, low) << "the recorder reached its floor";
        EXPECT_NE(std::string::npos, rec_log.find("), auto-stop\n", low));
        // The closed recording was the newest; deleting it let the recorder start again.
        size_t created = rec_log.find("file created: ");
        ASSERT_LT(created, low);
        std::string first = rec_log.substr(created + 14, rec_log.find('\n', created) - created - 14);
        EXPECT_NE(std::string::npos, rec_log.find("file created: ", low)) << "recording resumed";
        std::string log = tk_read_file(AG_DEBUG_LOG_PATH);
        EXPECT_NE(std::string::npos, log.find("sd: evict oldest " + first + " (")) << first;
        EXPECT_EQ(std::string::npos, log.find("arbiter: FAIL"));
        EXPECT_NE(std::string::npos, log.find("workflow: ALL PASS"));
        std::string events = events_of("SNSMALL");
        EXPECT_GE(count_of(events, "触发循环覆盖，删除 1 个旧文件\n"), 1u) << events;
        EXPECT_EQ(0u, count_of(events, "录制卡死"));
        std::string files;
        tk_sh("ls " AG_VIDEO_DIR, &files);
        EXPECT_EQ("aging.mp4\n", files); // the clip is never evicted
    }));
}
