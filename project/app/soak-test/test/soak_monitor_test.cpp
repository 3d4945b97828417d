// Soak monitor on the simulated board with a virtual clock: samples into the result
// record and the event log, and each failure it raises (kernel log, boot clock, recorder
// gone or stalled, DP disconnected), the low-space eviction, and what it leaves alone.
// Each case that latches a failure runs in a child process: the latch is once per process.
#include "ag_arbiter.h"
#include "ag_hw.h"
#include "ag_log.h"
#include "ag_monitor.h"
#include "ag_report.h"
#include "ag_workflow.h"
#include "child_run.h"
#include "fake_clock.h"
#include "soak_files.h"
#include "stage_fakes.h"
#include "testkit.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#define MIRROR "/mnt/sdcard/aging_debug.log"
#define EVENTS "/mnt/sdcard/老化_SNM_20231114_221320.log"
#define T0 1700000000
#define GIB (1024LL * 1024 * 1024)

static size_t samples() { return count_of(tk_read_file(EVENTS), ",监控,采样,记录,"); }

// Waits until done() holds while the monitor goes on sampling: each sample costs the
// virtual clock's 1200 sleep slices, each a yield of the processor, so on a busy machine
// the bound is the usual one from the last sample on, not one for the whole wait. No wait
// here needs more than a dozen samples: fifty more end it.
template <typename F> static bool wait_sampling(F done)
{
    size_t seen = samples(), first = seen;
    for (int waited = 0; waited < TK_WAIT_MS && seen < first + 50; waited += 10) {
        if (done())
            return true;
        usleep(10000);
        size_t now = samples();
        if (now != seen)
            seen = now, waited = 0;
    }
    return done();
}

// Waits until the event log holds at least n sample lines.
static bool wait_samples(size_t n)
{
    return wait_sampling([n] { return samples() >= n; });
}

static bool wait_latched()
{
    return wait_sampling([] { return ag_fail_latched() != 0; });
}

class SoakMonitor : public ::testing::Test {
  protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        tk_sh("rm -f /mnt/sdcard/老化_* /var/log/kmsg");
        ag_result_init(ag_result());
        stage_fakes_reset();
        fake_clock_install(T0, 500000);
        debug_log_open();
        strcpy(ag_result()->sn, "SNM");
        ag_result()->start_time = T0;
        ag_result()->start_boot_ms = 500000;
        ASSERT_EQ(0, logger_open("SNM", T0));
    }
    void TearDown() override
    {
        monitor_stop();
        logger_close();
        debug_log_close();
        fake_clock_uninstall();
    }
};

TEST_F(SoakMonitor, SamplesFeedTheRecordAndTheEventLog)
{
    mkdir("/sys/class/thermal/thermal_zone1", 0755);
    ASSERT_EQ(0, tk_write_file("/sys/class/thermal/thermal_zone0/type", "cpu-thermal\n"));
    ASSERT_EQ(0, tk_write_file("/sys/class/thermal/thermal_zone0/temp", "52600\n"));
    ASSERT_EQ(0, tk_write_file("/sys/class/thermal/thermal_zone1/type", "fpga\n"));
    ASSERT_EQ(0, tk_write_file("/sys/class/thermal/thermal_zone1/temp", "48000\n"));
    ASSERT_EQ(0, tk_write_file("/sys/class/hwmon/hwmon0/fan1_input", "3900\n"));
    ag_set_stage(ag_result(), AG_STAGE_PLAYBACK);
    ASSERT_EQ(0, monitor_start());
    EXPECT_EQ(0, monitor_start());
    ASSERT_TRUE(wait_samples(2));
    monitor_stop();
    ag_result_t *rec = ag_result();
    EXPECT_EQ(52, rec->cpu_now);
    EXPECT_EQ(52, rec->cpu_peak);
    EXPECT_EQ(48, rec->fpga_peak);
    EXPECT_EQ(3900, rec->fan_now);
    EXPECT_EQ(3900, rec->fan_min);
    EXPECT_EQ(3900, rec->fan_max);
    std::string events = tk_read_file(EVENTS);
    EXPECT_NE(std::string::npos, events.find(",视频回放,视频回放,监控,采样,记录,CPU=52℃ FPGA=48℃ FAN=3900RPM 可用内存="));
    EXPECT_NE(std::string::npos, events.find("KB 负载="));
    std::string log = tk_read_file(MIRROR);
    EXPECT_NE(std::string::npos, log.find("monitor: thread up (interval=60s)\n"));
    EXPECT_NE(std::string::npos, log.find("monitor: thread exit\n"));
    EXPECT_EQ(0, ag_fail_latched());

    // No tachometer and no fan reading: the extremes stay -1.
    ag_result_init(rec);
    unlink("/sys/class/hwmon/hwmon0/fan1_input");
    ASSERT_EQ(0, monitor_start());
    size_t before = count_of(tk_read_file(EVENTS), ",监控,采样,记录,");
    ASSERT_TRUE(wait_samples(before + 1));
    monitor_stop();
    EXPECT_EQ(-1, rec->fan_now);
    EXPECT_EQ(-1, rec->fan_min);
    EXPECT_EQ(-1, rec->fan_max);
}

TEST_F(SoakMonitor, KernelLogWithHungTaskFailsAtTheFirstSample)
{
    ASSERT_EQ(0, in_child([] {
        ASSERT_EQ(0, tk_write_file("/var/log/kmsg", "[ 9.0] INFO: task foo:12 blocked, hung task detected\n"));
        ASSERT_EQ(0, monitor_start());
        ASSERT_TRUE(wait_latched());
        EXPECT_TRUE(tk_wait_text(MIRROR, "monitor: thread exit", TK_WAIT_MS)); // ends on its own
        EXPECT_EQ(AG_SRC_KERNEL_PANIC, ag_result()->fail_src);
        EXPECT_EQ(AG_STAGE_PRECHECK, ag_result()->fail_stage);
        EXPECT_STREQ("dmesg 命中 oops/panic/kernel BUG/Hung task", ag_result()->fail_detail);
        EXPECT_EQ(1u, count_of(tk_read_file(EVENTS), ",监控,采样,记录,"));
        EXPECT_TRUE(tk_wait_text(MIRROR, "dmesg critical: INFO: task foo:12 blocked, hung task detected\n", 1000));
    }));
}

TEST_F(SoakMonitor, StalledRecordingFailsOnTheThirdSampleWithoutUpdate)
{
    ASSERT_EQ(0, in_child([] {
        ag_set_stage(ag_result(), AG_STAGE_FPV);
        monitor_reset();
        g_fake.recorder_confirmed = 1;
        monitor_recording_started();
        g_fake.newest_mtime = T0 - 10;
        ASSERT_EQ(0, monitor_start());
        ASSERT_TRUE(wait_latched());
        EXPECT_EQ(AG_SRC_REC_STALL, ag_result()->fail_src);
        EXPECT_EQ(AG_STAGE_FPV, ag_result()->fail_stage);
        EXPECT_STREQ("录像最新文件 mtime 连续 3 次未更新", ag_result()->fail_detail);
        // One sample takes the first time as the mark, three more see nothing newer.
        EXPECT_EQ(4u, count_of(tk_read_file(EVENTS), ",监控,采样,记录,"));
    }));
}

TEST_F(SoakMonitor, NoStallCountedWhileTheStageHasNotStartedRecording)
{
    ASSERT_EQ(0, in_child([] {
        // Stage 1 waiting for a late module: the recorder was found at the pre-check,
        // nothing is recorded yet.
        ag_set_stage(ag_result(), AG_STAGE_FPV);
        monitor_reset();
        g_fake.recorder_confirmed = 1;
        g_fake.newest_mtime = T0 - 10;
        ASSERT_EQ(0, monitor_start());
        ASSERT_TRUE(wait_samples(10));
        EXPECT_EQ(0, ag_fail_latched());
        // The stage confirms its recording, which then stops growing: a stall after a
        // mark and three samples without anything newer (the pass under way when the
        // start is confirmed may already have logged its sample and takes the mark).
        size_t before = count_of(tk_read_file(EVENTS), ",监控,采样,记录,");
        monitor_recording_started();
        ASSERT_TRUE(wait_latched());
        EXPECT_EQ(AG_SRC_REC_STALL, ag_result()->fail_src);
        size_t after = count_of(tk_read_file(EVENTS), ",监控,采样,记录,") - before;
        EXPECT_GE(after, 3u);
        EXPECT_LE(after, 4u);
    }));
    // A stage's entry clears the mark: its own recorder start is still to come.
    ag_set_stage(ag_result(), AG_STAGE_FPV);
    monitor_recording_started();
    monitor_reset();
    g_fake.recorder_confirmed = 1;
    g_fake.newest_mtime = T0 - 10;
    size_t before = count_of(tk_read_file(EVENTS), ",监控,采样,记录,");
    ASSERT_EQ(0, monitor_start());
    ASSERT_TRUE(wait_samples(before + 10));
    EXPECT_EQ(0, ag_fail_latched());
}

TEST_F(SoakMonitor, RecorderGoneFailsAtTheNextSampleOnlyInRecordingStages)
{
    ASSERT_EQ(0, in_child([] {
        ag_set_stage(ag_result(), AG_STAGE_FPV);
        g_fake.recorder_confirmed = 1;
        g_fake.mtime_advances = true;
        g_fake.recorder_alive_for = 1;
        ASSERT_EQ(0, monitor_start());
        ASSERT_TRUE(wait_latched());
        EXPECT_EQ(AG_SRC_PROC_MISSING, ag_result()->fail_src);
        EXPECT_STREQ("vq_rec_daemon 进程消失", ag_result()->fail_detail);
        EXPECT_EQ(2u, count_of(tk_read_file(EVENTS), ",监控,采样,记录,"));
    }));
    // In the playback stage the recorder is not watched.
    ag_set_stage(ag_result(), AG_STAGE_PLAYBACK);
    g_fake.recorder_confirmed = 1;
    g_fake.recorder_running = 0;
    ASSERT_EQ(0, monitor_start());
    ASSERT_TRUE(wait_samples(5));
    EXPECT_EQ(0, ag_fail_latched());
    EXPECT_EQ(0, g_fake.evictions.load());
}

TEST_F(SoakMonitor, LowSpaceEvictsOneRecordingPerSample)
{
    ag_set_stage(ag_result(), AG_STAGE_FPV);
    g_fake.recorder_confirmed = 1;
    g_fake.mtime_advances = true;
    g_fake.free_bytes = 26 * GIB;
    ASSERT_EQ(0, monitor_start());
    ASSERT_TRUE(wait_samples(3));
    monitor_stop();
    size_t samples = count_of(tk_read_file(EVENTS), ",监控,采样,记录,");
    EXPECT_EQ(samples, (size_t)g_fake.evictions.load());
    EXPECT_EQ(samples, count_of(tk_read_file(EVENTS), ",图传录制,图传录制,监控,SD循环覆盖,通过,SD 卡剩余 27917287424B "
                                                      "触发循环覆盖，删除 1 个旧文件\n"));
    // Exactly 27 GiB, or an unreadable card (-1): nothing evicted.
    for (long long free_bytes : {27 * GIB, -1LL}) {
        g_fake.evictions = 0;
        g_fake.free_bytes = free_bytes;
        ASSERT_EQ(0, monitor_start());
        ASSERT_TRUE(wait_samples(count_of(tk_read_file(EVENTS), ",监控,采样,记录,") + 2));
        monitor_stop();
        EXPECT_EQ(0, g_fake.evictions.load()) << free_bytes;
    }
    EXPECT_EQ(0, ag_fail_latched());
}

TEST_F(SoakMonitor, BootClockGoingBackFails)
{
    ASSERT_EQ(0, in_child([] {
        fake_clock_set_boot(496000); // within the 5 s tolerance
        ASSERT_EQ(0, monitor_start());
        ASSERT_TRUE(wait_samples(2));
        EXPECT_EQ(0, ag_fail_latched());
        fake_clock_set_boot(90000);
        ASSERT_TRUE(wait_latched());
        EXPECT_EQ(AG_SRC_UNEXPECTED_REBOOT, ag_result()->fail_src);
        EXPECT_EQ(0u, std::string(ag_result()->fail_detail).find("uptime 回退：起始=500000ms 当前="));
    }));
}

TEST_F(SoakMonitor, DpDisconnectedThreeTimesInTheDpStage)
{
    ASSERT_EQ(0, in_child([] {
        ag_set_stage(ag_result(), AG_STAGE_DP);
        ASSERT_EQ(0, monitor_start()); // board: "disconnected"
        ASSERT_TRUE(wait_latched());
        EXPECT_EQ(AG_SRC_DP_DISCONNECT, ag_result()->fail_src);
        EXPECT_EQ(AG_STAGE_DP, ag_result()->fail_stage);
        EXPECT_STREQ("DP 状态连续 3 次非 connected", ag_result()->fail_detail);
        EXPECT_EQ(3u, count_of(tk_read_file(EVENTS), ",监控,采样,记录,"));
    }));
    // No status file at all: nothing happens.
    unlink("/sys/class/drm/card0-DP-1/status");
    ag_set_stage(ag_result(), AG_STAGE_DP);
    ASSERT_EQ(0, monitor_start());
    ASSERT_TRUE(wait_samples(5));
    EXPECT_EQ(0, ag_fail_latched());
}

TEST_F(SoakMonitor, DryRunWatchesRecordingsWithoutTheRecorder)
{
    ag_result()->dry_run = 1;
    ag_set_stage(ag_result(), AG_STAGE_FPV);
    g_fake.recorder_running = 0;
    g_fake.newest_mtime = 5;
    ASSERT_EQ(0, monitor_start());
    ASSERT_TRUE(tk_wait_text(MIRROR, "arbiter: [DRY-RUN] SKIP FAIL src=录制卡死 stage=图传录制", TK_WAIT_MS));
    monitor_stop();
    EXPECT_EQ(0u, count_of(tk_read_file(MIRROR), "进程消失"));
    EXPECT_EQ(0, ag_fail_latched());
}
