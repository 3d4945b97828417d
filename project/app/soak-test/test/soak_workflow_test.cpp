// Soak workflow on the simulated board with stand-in stages and screens and a virtual
// clock: the pre-check and its failures, the pass path, the failure exit after a stage
// failure or a stop request, the dry run's slot wait, a resumed run and a configuration
// without stages. Each case runs the workflow once in a child process.
#include "ag_arbiter.h"
#include "ag_hw.h"
#include "ag_log.h"
#include "ag_monitor.h"
#include "ag_report.h"
#include "ag_runstate.h"
#include "ag_stages.h"
#include "ag_workflow.h"
#include "child_run.h"
#include "fake_clock.h"
#include "soak_files.h"
#include "stage_fakes.h"
#include "sd_card.h"
#include "testkit.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Each case lays out a state in the parent (card contents, vendor store, run-state file,
// configuration, g_fake), then runs the workflow function in a child and compares what it left
// behind. SetUp must come before a case's own changes, because it resets the shared state they
// touch. Checks on g_fake and ag_result() sit inside the child's lambda, since the run changes the
// child's memory and not the parent's. Records in files are read back through the card's log
// mirror, the event logs, the result file and stored().
#define MIRROR "/mnt/sdcard/aging_debug.log"
#define STORE "/dev/vendor_storage"
// 1700000000 is 2023-11-14 22:13:20 UTC, which is where the 20231114_221320 in the expected
// summary file name comes from.
#define T0 1700000000

static bool has(const std::string &text, const std::string &needle)
{
    return text.find(needle) != std::string::npos;
}

static std::string events()
{
    // The shell expands the pattern, so the cases need not know the log's full name; with no
    // matching file the error text is dropped and the result is empty, which the pre-check cases
    // rely on.
    std::string out;
    tk_sh("cat /mnt/sdcard/老化_*.log 2>/dev/null", &out);
    return out;
}

class SoakWorkflow : public SdCardSuite {
  protected:
    void SetUp() override
    {
        // Initialised once, at the first SetUp of the process and so before a case has changed
        // anything; later calls copy it back and undo settings such as dry_run or dp_enabled.
        static const ag_config_t defaults = *ag_config();
        *ag_config() = defaults;
        // The time stamps in file names are compared as fixed text, so they must not depend on the
        // board's time zone.
        setenv("TZ", "UTC", 1);
        tzset();
        // The status is ignored because the card may be off already, as it is after the "no card"
        // case.
        tk_sh("umount /mnt/sdcard 2>/dev/null");
        ASSERT_EQ(0, tk_sh("mount -t vfat /dev/mmcblk1p1 /mnt/sdcard"));
        // Old logs have to go because events() joins whatever matches its pattern. The clip is 3 *
        // 1048576 = 3145728 bytes, which the pre-check reports as 3 MB.
        ASSERT_EQ(0, tk_sh("rm -rf /mnt/sdcard/* && mkdir -p /mnt/sdcard/video && "
                           "head -c 3145728 /dev/zero > /mnt/sdcard/video/aging.mp4"));
        ASSERT_EQ(0, tk_write_file(STORE, ""));
        // Starting from "testing" means that the "idle" and "done" expected later can only come
        // from the run itself.
        ASSERT_EQ(0, tk_write_file(AG_RUNSTATE_PATH, "testing\n"));
        // A result left by an earlier case would otherwise satisfy the checks of this one, or
        // break those that expect no file.
        unlink(AG_RESULT_PATH);
        ag_result_init(ag_result());
        stage_fakes_reset();
        strcpy(ag_result()->sn, "SNW");
    }
    // Starts the run as main does (the stop flags and the clock are per child).
    static void run(ag_run_state_t boot = AG_RUN_IDLE)
    {
        // The clock goes in before the log is opened and the workflow reads the time: T0 becomes
        // start_time and 800000 becomes start_boot_ms.
        fake_clock_install(T0, 800000);
        debug_log_open();
        ag_result()->planned_s = ag_planned_total(ag_config());
        ag_result()->dry_run = ag_config()->dry_run;
        // Has to be set before the workflow starts, which writes it as boot_state in the result
        // file.
        workflow_set_boot_state(boot);
        // Called directly instead of on a thread of its own, so the checks after run() see a
        // workflow that has returned.
        workflow_thread(nullptr);
    }
    // One case of a table: a fresh card and fakes, the case's arrangement, then a run in
    // a child process followed by the case's checks.
    void run_case(const char *name, const std::function<void()> &arrange, const std::function<void()> &check)
    {
        SCOPED_TRACE(name);
        // gtest calls SetUp once per test, not per table row, so each row asks for its own reset.
        SetUp();
        // Runs in the parent after the reset, which would otherwise undo it; the child then starts
        // with the arranged state.
        arrange();
        ASSERT_EQ(0, in_child([&check] {
            run();
            check();
        }));
    }
    // Runs as run() does, with a stop request once the stage waits for it (up to 15 s).
    static void run_with_stop()
    {
        // Waiting for stage_waiting makes sure the request lands inside a stage and not in the
        // pre-check. The wait is bounded at 15000 turns of 1 ms, after which the stop is requested
        // anyway, so a stage that is never reached cannot hold the run for ever.
        std::thread stopper([] {
            for (int i = 0; i < 15000 && !g_fake.stage_waiting; i++)
                usleep(1000);
            ag_request_abort();
        });
        run();
        // A std::thread destroyed while still joinable ends the process, so the join must come
        // before the return.
        stopper.join();
    }
};

TEST_F(SoakWorkflow, PassPathWritesEveryRecord)
{
    ASSERT_EQ(0, in_child([] {
        run();
        ag_result_t *rec = ag_result();
        EXPECT_EQ("done\n", tk_read_file(AG_RUNSTATE_PATH));
        EXPECT_EQ(AG_PAGE_DONE, g_fake.page.load());
        EXPECT_EQ(AG_STAGE_FINISHED, rec->stage);
        EXPECT_EQ(T0, rec->start_time);
        EXPECT_GE(rec->end_time, rec->start_time);
        EXPECT_EQ(800000, rec->start_boot_ms);
        EXPECT_EQ(1, g_fake.stage_calls[1].load());
        EXPECT_EQ(1, g_fake.stage_calls[2].load());
        // The default configuration has DP off, so stage 3 is not called and its result stays
        // "pending" in the file.
        EXPECT_EQ(0, g_fake.stage_calls[3].load());
        EXPECT_EQ(1, g_fake.cleanups.load());
        // The length is given because the bytes include zeros; built from the bare literal, the
        // string would stop after the first byte.
        EXPECT_EQ(std::string("\x83\x00\x00\x00", 4), stored(48));
        EXPECT_EQ(std::string("\x02\x02\x01\x02\x02\x02\x02\x02\x02\x02\x02\x02\x02\x02\x02\x02\xA5", 17), stored(50));
        std::string result = tk_read_file(AG_RESULT_PATH);
        EXPECT_TRUE(has(result, "  \"result\": \"pass\",\n  \"boot_state\": \"idle\",\n"));
        EXPECT_TRUE(has(result, "  \"stage_fpv\": \"pass\",\n  \"stage_playback\": \"pass\",\n  \"stage_dp_cast\": \"pending\",\n"));
        std::string ev = events();
        EXPECT_TRUE(has(ev, ",总流程,前置,主控,检查通过,通过,precheck 通过，老化正式开始\n"));
        EXPECT_TRUE(has(ev, ",总流程,完成,主控,全部通过,通过,三阶段全部完成\n"));
        // The run was started with AG_RUN_IDLE, so there must be no record of a recovery after a
        // power loss.
        EXPECT_FALSE(has(ev, "断电恢复"));
        // The monitor's first sample is taken before stage 1 begins.
        size_t sample = ev.find(",监控,采样,记录,");
        // The position is used in the arithmetic below, so a missing sample must end the case
        // here.
        ASSERT_NE(std::string::npos, sample);
        // Start of the sample's line. If it is the first line, rfind gives npos, and npos + 1
        // wraps to 0, the start of the text.
        size_t line = ev.rfind('\n', sample) + 1;
        std::string head = ev.substr(line, sample - line); // time, ms, scene and stage
        // Compares the tail of head: two commas and four characters of three UTF-8 bytes, 14 bytes
        // in all. Both fields must still name the pre-check.
        EXPECT_EQ(",前置,前置", head.substr(head.size() - std::string(",前置,前置").size())) << ev;
        // The log below shows the fan forced to full duty during the run; 0 here shows that manual
        // control was given up by the end.
        EXPECT_EQ("0", tk_read_file("/sys/class/fan/fan1/manual_control"));
        std::string log = tk_read_file(MIRROR);
        EXPECT_TRUE(has(log, "workflow: 场景配置 FPV=ON(3600s) PLAYBACK=ON(3600s) DP=OFF(3600s)\n"));
        EXPECT_TRUE(has(log, "fan: forced FULL (duty=255)\n"));
        EXPECT_TRUE(has(log, "monitor: thread exit\n"));
        EXPECT_TRUE(has(log, "workflow: ALL PASS\n"));
        EXPECT_FALSE(has(log, "led: thread up")); // stage 1 starts the LED cycle itself
        EXPECT_TRUE(tk_wait_path("/mnt/sdcard/老化_SNW_20231114_221320.json", true, 1000));
    }));
}

TEST_F(SoakWorkflow, PrecheckFailuresEndTheRunAsIdle)
{
    struct {
        const char *name;
        std::function<void()> arrange;
        // Text to find in fail_detail, where "x" marks a failed item, "o" a good one and "-" a
        // skipped one, each closed by " | ".
        const char *item;
    } cases[] = {
        {"no card", [] { tk_sh("umount /mnt/sdcard"); }, "x SD 卡未挂载（/mnt/sdcard 仍在 rootfs 上，请插入 SD 卡） | "},
        {"no clip", [] { unlink("/mnt/sdcard/video/aging.mp4"); },
         "x 回放视频不存在: /mnt/sdcard/video/aging.mp4 | "},
        {"clip is a folder", [] { unlink("/mnt/sdcard/video/aging.mp4"); mkdir("/mnt/sdcard/video/aging.mp4", 0755); },
         "x 回放视频不存在: /mnt/sdcard/video/aging.mp4 | "},
        {"no recorder", [] { g_fake.ensure_running_rc = -1; }, "x 录制守护进程 (vq_rec_daemon) 未就绪 | "},
        {"no folder", [] { g_fake.prepare_dir_rc = -1; }, "x 无法创建录像目录 | "},
    };
    for (const auto &c : cases) {
        // Capturing c by reference is fine because run_case has finished with the check before the
        // loop moves on.
        run_case(c.name, c.arrange, [&c] {
            ag_result_t *rec = ag_result();
            EXPECT_EQ(1, ag_failed());
            EXPECT_TRUE(ag_abort_requested());
            EXPECT_EQ(AG_SRC_PRECHECK, rec->fail_src);
            EXPECT_EQ(AG_STAGE_PRECHECK, rec->fail_stage);
            EXPECT_TRUE(has(rec->fail_detail, c.item)) << rec->fail_detail;
            EXPECT_EQ(AG_PAGE_FAIL, g_fake.page.load());
            // Differs from a stage failure, which leaves "testing" so that the next boot tries
            // again.
            EXPECT_EQ("idle\n", tk_read_file(AG_RUNSTATE_PATH));
            EXPECT_EQ(0, g_fake.stage_calls[1].load());
            // A timeout of 0 looks once without waiting: the file must not exist when the run has
            // returned.
            EXPECT_FALSE(tk_wait_path(AG_RESULT_PATH, true, 0));
            EXPECT_EQ("<none>", stored(48));
            EXPECT_EQ("", events());
        });
    }
    // All good items are listed too; the card's size is in whole MB.
    SetUp();
    unlink("/mnt/sdcard/video/aging.mp4");
    ASSERT_EQ(0, in_child([] {
        run();
        EXPECT_STREQ("o SD 卡已挂载 | o 录像目录就绪 | o 录制守护进程就绪 | x 回放视频不存在: /mnt/sdcard/video/aging.mp4 | ",
                     ag_result()->fail_detail);
        EXPECT_TRUE(tk_wait_text(MIRROR, "precheck failed:\no SD 卡已挂载 | ", 1000));
    }));
    SetUp();
    ag_config()->dry_run = 1;
    // The recorder is set to fail, yet the dry run lists it as skipped and not as "x", while the
    // folder's failure still counts.
    g_fake.ensure_running_rc = -1;
    g_fake.prepare_dir_rc = -1;
    ASSERT_EQ(0, in_child([] {
        run();
        EXPECT_STREQ("o SD 卡已挂载 | x 无法创建录像目录 | - 录制守护进程检查已跳过 (dry-run) | o 回放视频就绪 (3 MB) | ",
                     ag_result()->fail_detail);
    }));
}

TEST_F(SoakWorkflow, StageFailureTakesTheFailureExit)
{
    g_fake.stage_fail_src[2] = AG_SRC_PLAYBACK_CRASH;
    g_fake.stage_rc[2] = -1;
    ASSERT_EQ(0, in_child([] {
        run();
        // Nothing puts the state back to idle after a stage failure; "testing" is what makes the
        // next boot run the test again.
        EXPECT_EQ("testing\n", tk_read_file(AG_RUNSTATE_PATH));
        EXPECT_EQ(AG_PAGE_FAIL, g_fake.page.load());
        EXPECT_EQ(AG_STAGE_FAILED, ag_result()->stage);
        EXPECT_EQ(0, g_fake.stage_calls[3].load());
        EXPECT_EQ(1, g_fake.cleanups.load());
        EXPECT_EQ(std::string("\x41\x00\x00\x00", 4), stored(48));
        std::string result = tk_read_file(AG_RESULT_PATH);
        EXPECT_TRUE(has(result, "  \"result\": \"fail\",\n"));
        EXPECT_TRUE(has(result, "  \"fail_src\": \"Playback crash\",\n  \"fail_detail\": \"fake stage failure\"\n"));
        EXPECT_FALSE(has(events(), "全部通过"));
        EXPECT_TRUE(tk_wait_text(MIRROR, "workflow: FAILED (state remains testing, will retry on next boot)\n", 1000));
    }));
}

// The text after key up to the next double quote (or the line's end for a number).
static std::string value_of(const std::string &text, const std::string &key)
{
    size_t at = text.find(key);
    if (at == std::string::npos)
        return "<none>";
    at += key.size();
    // A quote ends a text value, a comma or newline ends a number: from "end_epoch": 1700000004,
    // with that key the result is 1700000004.
    return text.substr(at, text.find_first_of("\",\n", at) - at);
}

TEST_F(SoakWorkflow, FailureHasOneEndTimeInTheSummaryAndTheResultFile)
{
    g_fake.stage_fail_src[2] = AG_SRC_PLAYBACK_CRASH;
    g_fake.stage_close_ms = 4000; // the stage still stops its player and takes the display back
    ASSERT_EQ(0, in_child([] {
        run();
        std::string result = tk_read_file(AG_RESULT_PATH);
        std::string summary = tk_read_file("/mnt/sdcard/老化_SNW_20231114_221320.json");
        // The keys differ in spacing because the summary has no blank after the colon and the
        // result file has one; value_of needs the exact text.
        EXPECT_EQ(value_of(summary, "\"结束时间\":\""), value_of(result, "\"end_time\": \""));
        EXPECT_EQ(std::to_string(ag_result()->end_time), value_of(result, "\"end_epoch\": "));
        EXPECT_EQ(value_of(summary, "\"总耗时秒\":"), value_of(result, "\"duration_s\": "));
    }));
}

TEST_F(SoakWorkflow, StopRequestDuringAStageEndsWithoutVerdict)
{
    g_fake.stage_wait_for_stop = true;
    ASSERT_EQ(0, in_child([] {
        run_with_stop();
        EXPECT_EQ(0, ag_failed());
        EXPECT_EQ(1, g_fake.stage_calls[1].load());
        EXPECT_EQ(0, g_fake.stage_calls[2].load());
        EXPECT_EQ("testing\n", tk_read_file(AG_RUNSTATE_PATH));
        EXPECT_EQ(AG_PAGE_FAIL, g_fake.page.load());
        EXPECT_EQ(1, g_fake.cleanups.load());
        // Nothing latched, but the run did not finish: no pass in the result file.
        std::string result = tk_read_file(AG_RESULT_PATH);
        EXPECT_TRUE(has(result, "  \"result\": \"fail\",\n")) << result;
        // The waiting stage returns before it sets a result, so the entry keeps its initial value.
        EXPECT_TRUE(has(result, "  \"stage_fpv\": \"pending\",\n"));
        EXPECT_TRUE(has(result, "  \"fail_src\": \"\",\n  \"fail_detail\": \"\"\n"));
        EXPECT_EQ("<none>", stored(48));
    }));
}

TEST_F(SoakWorkflow, LatchedFailureOrLateStopEndsTheRunAtThatStage)
{
    struct {
        const char *name;
        std::function<void()> arrange;
        // Number of the stage where the run must end; the checks also read the next entry of
        // stage_calls, so it can be at most 2.
        int last_stage;
    } cases[] = {
        // A stage that latched a failure but returns 0: no later stage runs.
        {"failure latched, stage returns 0",
         [] {
             // stage_rc[1] is 0 after the reset, so the return value looks like success and the
             // workflow has to notice the latched failure itself.
             g_fake.stage_fail_src[1] = AG_SRC_REC_STALL;
             g_fake.stage_fail_returns_rc = true;
         },
         1},
        // The stop request comes as the last stage's time runs out: not the pass path.
        {"stop as the last stage ends", [] { g_fake.stage_stop_at_end = 2; }, 2},
    };
    for (const auto &c : cases) {
        run_case(c.name, c.arrange, [&c] {
            EXPECT_EQ(1, g_fake.stage_calls[c.last_stage].load());
            EXPECT_EQ(0, g_fake.stage_calls[c.last_stage + 1].load());
            EXPECT_EQ(AG_STAGE_FAILED, ag_result()->stage);
            EXPECT_EQ("testing\n", tk_read_file(AG_RUNSTATE_PATH));
            EXPECT_EQ(AG_PAGE_FAIL, g_fake.page.load());
            EXPECT_TRUE(has(tk_read_file(AG_RESULT_PATH), "  \"result\": \"fail\",\n"));
            EXPECT_FALSE(has(events(), "全部通过"));
            std::string log = tk_read_file(MIRROR);
            EXPECT_TRUE(has(log, "workflow: FAILED (state remains testing, will retry on next boot)\n"));
            EXPECT_FALSE(has(log, "workflow: ALL PASS"));
        });
    }
}

TEST_F(SoakWorkflow, DryRunWaitsOutTheSlotAndGoesOn)
{
    ag_config()->dry_run = 1;
    // Returns -1 without latching a failure, the case in which a dry run waits out the slot
    // instead of ending.
    g_fake.stage_rc[1] = -1;
    ASSERT_EQ(0, in_child([] {
        run();
        EXPECT_EQ(1, g_fake.stage_calls[2].load());
        EXPECT_EQ("done\n", tk_read_file(AG_RUNSTATE_PATH));
        std::string log = tk_read_file(MIRROR);
        size_t at = log.find("workflow: [DRY-RUN] scn_run_fpv rc=-1 remain=");
        ASSERT_NE(std::string::npos, at);
        // Skips the searched text to reach the digits; atoi stops at the first character that is
        // not one.
        int remain = atoi(log.c_str() + at + strlen("workflow: [DRY-RUN] scn_run_fpv rc=-1 remain="));
        EXPECT_GT(remain, 3500000);
        EXPECT_LE(remain, 3600000);
        EXPECT_TRUE(has(log, "workflow: ALL PASS\n"));
        // The dry run's pass writes the vendor items and the result as a real pass does.
        EXPECT_EQ(std::string("\x83\x00\x00\x00", 4), stored(48));
        EXPECT_TRUE(has(tk_read_file(AG_RESULT_PATH), "  \"result\": \"pass\",\n"));
    }));
    // A stop request ends a dry run as well: no pass, no vendor items.
    SetUp();
    g_fake.stage_wait_for_stop = true;
    ASSERT_EQ(0, in_child([] {
        run_with_stop();
        EXPECT_EQ(0, g_fake.stage_calls[2].load());
        EXPECT_EQ("testing\n", tk_read_file(AG_RUNSTATE_PATH));
        EXPECT_TRUE(has(tk_read_file(MIRROR), "workflow: FAILED"));
        EXPECT_TRUE(has(tk_read_file(AG_RESULT_PATH), "  \"result\": \"fail\",\n"));
        EXPECT_EQ("<none>", stored(48));
    }));
}

TEST_F(SoakWorkflow, InterruptedRunIsRunAgainFromTheStart)
{
    ASSERT_EQ(0, in_child([] {
        // The recovery record depends on this boot state: the other cases also start with
        // "testing" in the file, but pass AG_RUN_IDLE.
        run(AG_RUN_TESTING);
        EXPECT_TRUE(has(events(), ",总流程,启动,主控,断电恢复,注意,检测到上次老化被中断（断电或意外重启），已自动恢复运行\n"));
        EXPECT_TRUE(has(tk_read_file(AG_RESULT_PATH), "  \"boot_state\": \"testing\",\n"));
        EXPECT_EQ(1, g_fake.stage_calls[1].load());
        EXPECT_EQ("done\n", tk_read_file(AG_RUNSTATE_PATH));
    }));
}

TEST_F(SoakWorkflow, NoStagesEnabled)
{
    ag_config_t saved = *ag_config();
    ag_config()->fpv_enabled = ag_config()->playback_enabled = ag_config()->dp_enabled = 0;
    // With no stage enabled the plan is still 3 * 3600 = 10800 s, the same as with all three.
    EXPECT_EQ(10800, ag_planned_total(ag_config()));
    ASSERT_EQ(0, in_child([] {
        run();
        EXPECT_EQ(10800, ag_result()->planned_s);
        std::string log = tk_read_file(MIRROR);
        // Stage 1 normally starts the LED cycle; with no stage to do so, the workflow starts and
        // ends it itself.
        EXPECT_TRUE(has(log, "led: thread up\n"));
        EXPECT_TRUE(has(log, "led: thread exit\n"));
        EXPECT_TRUE(has(log, "workflow: ALL PASS\n"));
        // The workflow logs ALL PASS with nothing to run, but the vendor record does not count
        // that as a pass: item 48 is four zero bytes and the flag is withheld.
        EXPECT_EQ(std::string("\x00\x00\x00\x00", 4), stored(48));
        EXPECT_TRUE(has(log, "vendor: aging failed, sta_flag NOT written\n"));
    }));
    *ag_config() = saved;
    // The defaults enable FPV and playback, 2 * 3600 = 7200 s; enabling DP adds the third 3600 s.
    EXPECT_EQ(7200, ag_planned_total(ag_config()));
    ag_config()->dp_enabled = 1;
    EXPECT_EQ(10800, ag_planned_total(ag_config()));
}
