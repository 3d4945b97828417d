// Soak results and reports on the simulated board: the run-state file, the result file,
// the event log, kernel-log and summary files, the vendor items 48, 49 and 50 against
// hand-written bytes, and the arbiter's decisions (first failure only, dry run, two
// failures at once). Each arbiter case runs in a child process: the latch is once per
// process.
#include "ag_arbiter.h"
#include "ag_hw.h"
#include "ag_log.h"
#include "ag_report.h"
#include "ag_runstate.h"
#include "ag_workflow.h"
#include "child_run.h"
#include "fake_clock.h"
#include "soak_files.h"
#include "stage_fakes.h"
#include "testkit.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#define STORE "/dev/vendor_storage"
// While this file holds the word "write", the simulated storage refuses writes. SetUp removes it,
// so a fault left by one case does not reach the next.
#define FAIL_FILE "/board/.frame/vendor_storage.fail"
#define MIRROR "/mnt/sdcard/aging_debug.log"
#define T0 1700000000 // 2023-11-14 22:13:20 UTC

// Resets what outlives a single case: the storage file, the reports, the shared result record, the
// fakes and the clock. It does not open the event log, so a case that needs logger_event or report
// files calls logger_open itself.
class SoakReport : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Dates in the reports and in their file names are compared as literal text, which holds
        // only if local time is UTC.
        setenv("TZ", "UTC", 1);
        tzset();
        ASSERT_EQ(0, tk_write_file(STORE, ""));
        unlink(FAIL_FILE);
        // rm -f does not remove directories, so a case that puts a directory in place of a file
        // must remove it itself. The debug log on the card matches neither pattern.
        tk_sh("rm -f /mnt/sdcard/老化_* /userdata/aging_*");
        ag_result_init(ag_result());
        stage_fakes_reset();
        fake_clock_install(T0, 50000);
        debug_log_open();
    }
    void TearDown() override
    {
        debug_log_close();
        fake_clock_uninstall();
    }
};

// Reading goes by how the content begins: "testing-more" still counts as testing, while other
// case, a leading line end or the shorter "test" give idle. A missing file is idle as well, so the
// reader has no error value.
TEST_F(SoakReport, RunStateWordsReadAndWritten)
{
    struct {
        const char *content; // null: no file
        ag_run_state_t state;
    } cases[] = {
        {nullptr, AG_RUN_IDLE},         {"testing\n", AG_RUN_TESTING}, {"testing-more\n", AG_RUN_TESTING},
        {"done", AG_RUN_DONE},          {"done\n", AG_RUN_DONE},       {"TESTING\n", AG_RUN_IDLE},
        {"idle\n", AG_RUN_IDLE},        {"", AG_RUN_IDLE},             {"test\n", AG_RUN_IDLE},
        {"\ntesting\n", AG_RUN_IDLE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content ? c.content : "(none)");
        unlink(AG_RUNSTATE_PATH);
        if (c.content) {
            ASSERT_EQ(0, tk_write_file(AG_RUNSTATE_PATH, c.content));
        }
        EXPECT_EQ(c.state, runstate_read());
    }
    // The state is kept as an int so that 7, which is no known state, can be passed too. It is
    // written as idle.
    struct {
        int state;
        const char *bytes;
    } writes[] = {{AG_RUN_TESTING, "testing\n"}, {AG_RUN_DONE, "done\n"}, {AG_RUN_IDLE, "idle\n"}, {7, "idle\n"}};
    // The old content is longer than any word written next. If the file were not truncated on
    // writing, the rest of the old text would remain after "testing\n" and the comparison would
    // fail.
    ASSERT_EQ(0, tk_write_file(AG_RUNSTATE_PATH, "a much longer old content\n"));
    for (const auto &w : writes) {
        EXPECT_EQ(0, runstate_write((ag_run_state_t)w.state));
        EXPECT_EQ(w.bytes, tk_read_file(AG_RUNSTATE_PATH));
    }
    struct stat st;
    ASSERT_EQ(0, stat(AG_RUNSTATE_PATH, &st));
    EXPECT_TRUE(tk_wait_text(MIRROR, "runstate: wrote 'done' → /userdata/aging_run_state\n", 1000));

    unlink(AG_RUNSTATE_PATH);
    // A directory at the path makes the open for writing fail for any user, root included, which
    // permission bits would not do.
    ASSERT_EQ(0, mkdir(AG_RUNSTATE_PATH, 0755));
    EXPECT_EQ(-1, runstate_write(AG_RUN_TESTING));
    EXPECT_TRUE(tk_wait_text(MIRROR, "runstate: open(/userdata/aging_run_state) failed\n", 1000));
    // SetUp's rm -f would leave this directory behind, and later cases could then not write the
    // run state.
    rmdir(AG_RUNSTATE_PATH);
}

// Compares the whole file, so the order of keys, the spacing and the final line end are all fixed.
// The run state is a separate argument and appears as boot_state, independent of the result: here
// a pass goes with "testing".
TEST_F(SoakReport, ResultFileBytes)
{
    ag_result_t *rec = ag_result();
    strcpy(rec->sn, "SN0001");
    rec->start_time = T0;
    // 7265 s is 2 h 1 min 5 s, so 22:13:20 becomes 00:14:25 on the next day; the date has to
    // change along with the time.
    rec->end_time = T0 + 7265;
    rec->stage = AG_STAGE_FINISHED;
    rec->stage_result[1] = AG_RESULT_PASS;
    rec->stage_result[2] = AG_RESULT_PASS;
    ASSERT_EQ(0, result_file_write(rec, AG_RUN_TESTING));
    EXPECT_EQ("{\n"
              "  \"sn\": \"SN0001\",\n"
              "  \"result\": \"pass\",\n"
              "  \"boot_state\": \"testing\",\n"
              "  \"start_time\": \"2023-11-14 22:13:20\",\n"
              "  \"start_epoch\": 1700000000,\n"
              "  \"end_time\": \"2023-11-15 00:14:25\",\n"
              "  \"end_epoch\": 1700007265,\n"
              "  \"duration_s\": 7265,\n"
              "  \"stage_fpv\": \"pass\",\n"
              "  \"stage_playback\": \"pass\",\n"
              "  \"stage_dp_cast\": \"pending\",\n"
              "  \"fail_src\": \"\",\n"
              "  \"fail_detail\": \"\"\n"
              "}\n",
              tk_read_file(AG_RESULT_PATH));
    EXPECT_TRUE(tk_wait_text(MIRROR, "runstate: result → /userdata/aging_result.json (result=pass boot_state=testing)\n", 1000));

    // A failure, no serial number, no end time; quotes and line ends in the detail.
    ag_result_init(rec);
    // The end time is still 0 after the reset. It must give an empty date and a duration of 0, not
    // the negative difference 0 - 1700000000.
    rec->start_time = T0;
    rec->failed = 1;
    rec->fail_src = AG_SRC_PLAYBACK_CRASH;
    rec->stage_result[1] = AG_RESULT_PASS;
    rec->stage_result[2] = AG_RESULT_FAIL;
    // Double quotes become single ones and the line end becomes a space, which keeps the detail
    // inside one JSON string.
    strcpy(rec->fail_detail, "player \"crashed\"\nsee log");
    ASSERT_EQ(0, result_file_write(rec, AG_RUN_IDLE));
    EXPECT_EQ("{\n"
              "  \"sn\": \"unknown\",\n"
              "  \"result\": \"fail\",\n"
              "  \"boot_state\": \"idle\",\n"
              "  \"start_time\": \"2023-11-14 22:13:20\",\n"
              "  \"start_epoch\": 1700000000,\n"
              "  \"end_time\": \"\",\n"
              "  \"end_epoch\": 0,\n"
              "  \"duration_s\": 0,\n"
              "  \"stage_fpv\": \"pass\",\n"
              "  \"stage_playback\": \"fail\",\n"
              "  \"stage_dp_cast\": \"pending\",\n"
              "  \"fail_src\": \"Playback crash\",\n"
              "  \"fail_detail\": \"player 'crashed' see log\"\n"
              "}\n",
              tk_read_file(AG_RESULT_PATH));
}

// Checks both ends of the name tables: stages run from 0 to 5 and sources end at 9. The first
// number past the end, and -1 for stages, give the unknown name instead of reading outside the
// table.
TEST_F(SoakReport, NamesOfStagesAndSources)
{
    EXPECT_STREQ("前置", stage_name_cn(0));
    EXPECT_STREQ("DP投屏录制", stage_name_cn(3));
    EXPECT_STREQ("失败", stage_name_cn(5));
    EXPECT_STREQ("未知", stage_name_cn(6));
    EXPECT_STREQ("未知", stage_name_cn(-1));
    EXPECT_STREQ("FPV Record", stage_name_en(1));
    EXPECT_STREQ("Unknown", stage_name_en(9));
    EXPECT_STREQ("无可用回放文件", src_name_cn(9));
    EXPECT_STREQ("Backlight sysfs error", src_name_en(8));
    EXPECT_STREQ("Unexpected reboot", src_name_en(7));
    EXPECT_STREQ("Unknown", src_name_en(10));
    EXPECT_STREQ("未知", src_name_cn(10));
}

TEST_F(SoakReport, EventLogKernelLogAndSummaryFiles)
{
    ASSERT_EQ(0, tk_write_file("/var/log/kmsg", "[    1.000000] boot line\n"));
    ag_result_t *rec = ag_result();
    strcpy(rec->sn, "SN/0001"); // a slash stays out of the file name
    rec->start_time = T0;
    ASSERT_EQ(0, logger_open(rec->sn, rec->start_time));
    const std::string base = "/mnt/sdcard/老化_SN_0001_20231114_221320";
    // The six arguments fill the last six columns in this order; the logger puts the wall time and
    // the monotonic milliseconds in front.
    logger_event("总流程", "前置", "主控", "检查通过", "通过", "precheck 通过，老化正式开始");
    // 2500 ms moves the monotonic column from 1000000 to 1002500, while the wall time shows
    // 22:13:22 because the half second is cut off.
    fake_clock_advance(2500);
    // A null argument leaves its column empty and the separators stay, so the columns after it
    // keep their place.
    logger_event("场景②", nullptr, "", "a,b", "通过", nullptr);
    EXPECT_EQ("时间戳,单调毫秒,场景,阶段,来源,项目,结果,详情\n"
              "2023-11-14 22:13:20,1000000,总流程,前置,主控,检查通过,通过,precheck 通过，老化正式开始\n"
              "2023-11-14 22:13:22,1002500,场景②,,,a,b,通过,\n",
              tk_read_file(base + ".log"));
    // The kernel log is already copied when the reports are opened, so this much is kept even if
    // the run never reaches its finalisation.
    EXPECT_EQ("[    1.000000] boot line\n", tk_read_file(base + ".dmesg"));

    // The finalisation appends the whole kernel log again, not just the new lines. That is why the
    // boot line is expected twice in the .dmesg file below.
    ASSERT_EQ(0, tk_write_file("/var/log/kmsg", "[    1.000000] boot line\n[  100.0] later line\n"));
    rec->stage_result[1] = AG_RESULT_PASS;
    rec->cpu_peak = 71;
    rec->fpga_peak = 64;
    // Together with the 2.5 s above this makes 3602.5 s, reported as 3602 whole seconds, with the
    // end at 23:13:22.
    fake_clock_advance(3600000);
    logger_finalize();
    EXPECT_EQ(T0 + 3602, rec->end_time); // set by the finalisation
    const char *summary =
        "{\"设备SN\":\"SN/0001\",\"开始时间\":\"2023-11-14 22:13:20\",\"结束时间\":\"2023-11-14 23:13:22\","
        "\"总耗时秒\":3602,\"整体结果\":\"通过\",\"失败阶段\":\"\",\"失败原因\":\"\",\"失败时间\":\"\","
        "\"失败详情\":\"\",\"阶段图传\":\"通过\",\"阶段回放\":\"未跑\",\"阶段DP投屏\":\"未跑\","
        "\"CPU温度峰值\":71,\"FPGA温度峰值\":64,\"风扇转速最小\":-1,\"风扇转速最大\":-1,\"录像文件数\":0}";
    EXPECT_EQ(summary, tk_read_file(base + ".json"));
    EXPECT_EQ("[    1.000000] boot line\n[    1.000000] boot line\n[  100.0] later line\n",
              tk_read_file(base + ".dmesg"));
    char copy[2048];
    // The return value is the length without the closing NUL.
    EXPECT_EQ((int)strlen(summary), summary_copy(copy, sizeof copy));
    EXPECT_STREQ(summary, copy);
    // A buffer of 6 takes 5 bytes and the NUL. The cut is made by bytes: brace and quote are one
    // each and the first Chinese character is three, so it happens to end on a whole character
    // here.
    EXPECT_EQ(5, summary_copy(copy, 6));
    EXPECT_STREQ("{\"设", copy);
    EXPECT_EQ(-1, summary_copy(nullptr, 10));
    EXPECT_EQ(-1, summary_copy(copy, 0));
    logger_close();
    logger_event("x", "x", "x", "x", "x", "x"); // closed: not written
    // The header and the two events make three lines; the event sent after the close added none.
    EXPECT_EQ(3u, count_of(tk_read_file(base + ".log"), "\n"));
}

// The quote, backslash and colon each become an underscore in the file name. In the summary only
// the quote and the backslash are replaced, by ' and /, and the colon stays.
TEST_F(SoakReport, SerialNumberThatFatRefusesStillNamesAllThreeReports)
{
    ag_result_t *rec = ag_result();
    strcpy(rec->sn, "SN\"7\\A:B");
    rec->start_time = T0;
    ASSERT_EQ(0, logger_open(rec->sn, rec->start_time));
    logger_finalize();
    logger_close();
    const std::string base = "/mnt/sdcard/老化_SN_7_A_B_20231114_221320";
    for (const char *ext : {".log", ".dmesg", ".json"})
        EXPECT_TRUE(tk_wait_path(base + ext, true, 0)) << ext;
    std::string listing;
    tk_sh("ls /mnt/sdcard | grep -c '^老化_'", &listing);
    EXPECT_EQ("3\n", listing); // no other name was used
    // The summary keeps the serial number itself.
    EXPECT_EQ(0u, tk_read_file(base + ".json").find("{\"设备SN\":\"SN'7/A:B\""));
}

TEST_F(SoakReport, EventLogThatCannotBeOpened)
{
    // A directory with the log's name makes the open fail while the card itself stays writable.
    tk_sh("mkdir -p '/mnt/sdcard/老化_SN9_20231114_221320.log'");
    strcpy(ag_result()->sn, "SN9");
    EXPECT_EQ(-1, logger_open("SN9", T0));
    EXPECT_TRUE(tk_wait_text(MIRROR, "logger: open /mnt/sdcard/老化_SN9_20231114_221320.log failed\n", 1000));
    logger_event("a", "b", "c", "d", "e", "f");
    // The summary's path comes from the serial number and time given to logger_open, so these must
    // be kept even when that call fails.
    logger_finalize(); // the summary is still written
    EXPECT_EQ(0u, tk_read_file("/mnt/sdcard/老化_SN9_20231114_221320.json").find("{\"设备SN\":\"SN9\""));
    tk_sh("rm -rf /mnt/sdcard/老化_SN9_*");
}

// Needs the right to mount. The child gets its own mount namespace, so the small card vanishes
// with it and the real directory is never filled.
TEST_F(SoakReport, SummaryOnAFullCardIsAnError)
{
    ASSERT_EQ(0, in_child([] {
        // This process alone sees a small card that is full once the reports are opened.
        ASSERT_EQ(0, unshare(CLONE_NEWNS));
        // Makes every mount private first; otherwise the tmpfs below could spread to the parent's
        // namespace where the root is shared.
        ASSERT_EQ(0, mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr));
        ASSERT_EQ(0, mount("card", "/mnt/sdcard", "tmpfs", 0, "size=16k"));
        strcpy(ag_result()->sn, "SNF");
        ag_result()->start_time = T0;
        ASSERT_EQ(0, logger_open("SNF", T0));
        // Asks for 1 MiB on a 16 KiB card, so head stops when the space is used up. This must
        // follow logger_open, which needs room to create its files.
        tk_sh("head -c 1048576 /dev/zero > /mnt/sdcard/filler 2>/dev/null");
        logger_finalize();
        logger_close();
    }));
    // The debug log was opened in SetUp, before the mount, so the child's messages are found in
    // the parent's file and not on the small card.
    std::string log = tk_read_file(MIRROR);
    EXPECT_NE(std::string::npos, log.find("logger: write /mnt/sdcard/老化_SNF_20231114_221320.json failed\n")) << log;
    EXPECT_EQ(std::string::npos, log.find("logger: json → /mnt/sdcard/老化_SNF_"));
}

// The flags are a sum of bits: 0x01 for stage 1, 0x02 for stage 2 and 0x80 for the overall pass,
// which gives 0x83. Stage 3 is still pending and is not needed for the pass.
TEST_F(SoakReport, PassWritesFlagsSummaryAndStationSlot)
{
    ag_result_t *rec = ag_result();
    strcpy(rec->sn, "SN0001");
    rec->start_time = T0;
    rec->end_time = T0 + 60;
    rec->stage_result[1] = AG_RESULT_PASS;
    rec->stage_result[2] = AG_RESULT_PASS;
    EXPECT_EQ(0x83u, vendor_flags_compute());
    ASSERT_EQ(0, vendor_finalize());
    // The flags are stored as four bytes, lowest first. The explicit length is needed because the
    // string would otherwise end at the first zero byte.
    EXPECT_EQ(std::string("\x83\x00\x00\x00", 4), stored(48));
    char summary[1024];
    int len = summary_copy(summary, sizeof summary);
    EXPECT_EQ(std::string(summary, (size_t)len), stored(49)); // no NUL stored
    EXPECT_EQ(std::string("\x02\x02\x01\x02\x02\x02\x02\x02\x02\x02\x02\x02\x02\x02\x02\x02\xA5", 17), stored(50));
    EXPECT_TRUE(tk_wait_text(MIRROR, "vendor: flags=0x00000083 → ID48\n", 1000));
    EXPECT_TRUE(tk_wait_text(MIRROR, "vendor: summary " + std::to_string(len) + " bytes → ID49\n", 1000));
    EXPECT_TRUE(tk_wait_text(MIRROR, "vendor: sta_flag AGING=PASS (0x32)\n", 1000));

    // Stage 3 alone does not pass; a latched failure adds 0x40.
    struct {
        int s1, s2, s3, failed;
        // 1 is the passed value; 0 and 2 add no bit. With both stages passed but a failure
        // latched, the sum is 0x01 + 0x02 + 0x40 = 0x43: the failure keeps 0x80 out.
        uint32_t flags;
    } cases[] = {{1, 1, 1, 0, 0x87}, {1, 0, 0, 0, 0x01}, {0, 0, 1, 0, 0x04}, {1, 2, 0, 1, 0x41},
                 {1, 1, 0, 1, 0x43}, {2, 0, 0, 1, 0x40}};
    for (const auto &c : cases) {
        rec->stage_result[1] = c.s1;
        rec->stage_result[2] = c.s2;
        rec->stage_result[3] = c.s3;
        rec->failed = (uint8_t)c.failed;
        EXPECT_EQ(c.flags, vendor_flags_compute()) << c.s1 << c.s2 << c.s3 << c.failed;
    }
}

TEST_F(SoakReport, VendorWritesThatFail)
{
    ag_result()->stage_result[1] = AG_RESULT_PASS;
    ag_result()->stage_result[2] = AG_RESULT_PASS;
    ASSERT_EQ(0, tk_write_file(FAIL_FILE, "write"));
    // Both messages below are expected from this one call: a failed write of the flags does not
    // stop the later items from being tried, but the call still returns -1.
    EXPECT_EQ(-1, vendor_finalize());
    EXPECT_TRUE(tk_wait_text(MIRROR, "vendor: write flags(0x00000083) ID48 failed\n", 1000));
    EXPECT_TRUE(tk_wait_text(MIRROR, "vendor: write sta_flag AGING PASS failed\n", 1000));
    unlink(FAIL_FILE);
    char big[1100] = {0};
    // 1024 bytes is the most one item takes. The fail file is gone by now, so this refusal comes
    // from the length alone, as the next call shows.
    EXPECT_EQ(-1, ag_vendor_write_raw(49, big, 1025));
    EXPECT_EQ(0, ag_vendor_write_raw(49, big, 1024));
    EXPECT_EQ(std::string(1024, '\0'), stored(49));
}

// The serial number is item 16. On failure sn_load returns -1 but still fills the buffer with
// "UNKNOWN", so a caller can go on and name its reports with it.
TEST_F(SoakReport, SerialNumberFromVendorStorageOrUnknown)
{
    char sn[64];
    EXPECT_EQ(-1, sn_load(sn, sizeof sn));
    EXPECT_STREQ("UNKNOWN", sn);
    ASSERT_EQ(0, ag_vendor_write_raw(16, "", 1));
    EXPECT_EQ(-1, sn_load(sn, sizeof sn));
    EXPECT_TRUE(tk_wait_text(MIRROR, "sn: vq_vendor_read_device_sn failed → fallback UNKNOWN\n", 1000));
    // The 9 bytes are the eight characters and a stored NUL.
    ASSERT_EQ(0, ag_vendor_write_raw(16, "QM3D2401\0", 9));
    EXPECT_EQ(0, sn_load(sn, sizeof sn));
    EXPECT_STREQ("QM3D2401", sn);
    EXPECT_TRUE(tk_wait_text(MIRROR, "sn: QM3D2401\n", 1000));

    // An unknown serial number names the report files.
    ASSERT_EQ(0, in_child([] {
        char unknown[64];
        ag_result_init(ag_result());
        // The child sees the same storage file as its parent, so the number stored above has to go
        // before sn_load can fall back again.
        tk_write_file(STORE, "");
        sn_load(unknown, sizeof unknown);
        // The file name uses this argument, while the summary takes the number from the record,
        // which is not filled in here.
        EXPECT_EQ(0, logger_open(unknown, T0));
        logger_finalize();
        EXPECT_TRUE(tk_wait_path("/mnt/sdcard/老化_UNKNOWN_20231114_221320.log", true, 1000));
        EXPECT_EQ(0u, tk_read_file("/mnt/sdcard/老化_UNKNOWN_20231114_221320.json").find("{\"设备SN\":\"\""));
    }));
}

TEST_F(SoakReport, FirstFailureIsKeptAndFinalisedOnce)
{
    ASSERT_EQ(0, in_child([] {
        ag_result_t *rec = ag_result();
        strcpy(rec->sn, "SN0001");
        rec->start_time = T0;
        rec->stage_result[1] = AG_RESULT_PASS;
        ASSERT_EQ(0, logger_open(rec->sn, T0));
        ag_set_stage(rec, AG_STAGE_PLAYBACK);
        // ag_fail does all its work before it returns: it latches, fills the record, logs the
        // event and writes summary and vendor items. The checks below can therefore read the files
        // without waiting.
        ag_fail(AG_SRC_PLAYBACK_CRASH, AG_STAGE_PLAYBACK, "dvr_player 异常退出");
        ag_fail(AG_SRC_KERNEL_PANIC, AG_STAGE_PLAYBACK, "second");
        EXPECT_TRUE(ag_should_stop());
        EXPECT_EQ(1, ag_failed());
        EXPECT_EQ(AG_SRC_PLAYBACK_CRASH, rec->fail_src);
        EXPECT_EQ(AG_RESULT_FAIL, rec->stage_result[2]);
        EXPECT_EQ(T0, rec->fail_time);
        EXPECT_STREQ("dvr_player 异常退出", rec->fail_detail);
        // 0x41 is stage 1 passed (0x01) plus the failure (0x40).
        EXPECT_EQ(std::string("\x41\x00\x00\x00", 4), stored(48));
        // Item 50 is written only for a pass; a failed run leaves it untouched.
        EXPECT_EQ("<none>", stored(50));
        std::string summary = stored(49);
        EXPECT_NE(std::string::npos, summary.find("\"整体结果\":\"失败\",\"失败阶段\":\"视频回放\",\"失败原因\":\"回放崩溃\","
                                                  "\"失败时间\":\"2023-11-14 22:13:20\",\"失败详情\":\"dvr_player 异常退出\","
                                                  "\"阶段图传\":\"通过\",\"阶段回放\":\"失败\",\"阶段DP投屏\":\"未跑\""));
        // The file and item 49 must hold the same text, end time included.
        EXPECT_EQ(summary, tk_read_file("/mnt/sdcard/老化_SN0001_20231114_221320.json"));
        std::string events = tk_read_file("/mnt/sdcard/老化_SN0001_20231114_221320.log");
        EXPECT_NE(std::string::npos, events.find(",视频回放,视频回放,回放崩溃,失败仲裁,失败,dvr_player 异常退出\n"));
        std::string log = tk_read_file(MIRROR);
        EXPECT_NE(std::string::npos, log.find("arbiter: FAIL src=回放崩溃 stage=视频回放 detail=dvr_player 异常退出\n"));
        EXPECT_NE(std::string::npos, log.find("vendor: aging failed, sta_flag NOT written\n"));
        EXPECT_EQ(1u, count_of(log, "arbiter: failure finalized"));
        EXPECT_EQ(0u, count_of(log, "second"));
        EXPECT_EQ("0", tk_read_file("/sys/class/fan/fan1/manual_control"));
    }));
}

// Either thread may win, so the case reads the winner from fail_src and then requires the detail,
// the event log and item 49 to agree with it. A record mixed from both calls would fail here.
TEST_F(SoakReport, TwoFailuresAtOnceKeepExactlyOne)
{
    ASSERT_EQ(0, in_child([] {
        ag_result_t *rec = ag_result();
        strcpy(rec->sn, "SN0002");
        ASSERT_EQ(0, logger_open(rec->sn, T0));
        ag_set_stage(rec, AG_STAGE_FPV);
        std::thread monitor([] { ag_fail(AG_SRC_KERNEL_PANIC, AG_STAGE_FPV, "from monitor"); });
        std::thread stage([] { ag_fail(AG_SRC_REC_STALL, AG_STAGE_FPV, "from stage"); });
        monitor.join();
        // Both threads must have ended before the record and the files are read, since the winner
        // is still writing them inside ag_fail.
        stage.join();
        bool monitor_won = rec->fail_src == AG_SRC_KERNEL_PANIC;
        EXPECT_STREQ(monitor_won ? "from monitor" : "from stage", rec->fail_detail);
        const char *loser = monitor_won ? "from stage" : "from monitor";
        std::string events = tk_read_file("/mnt/sdcard/老化_SN0002_20231114_221320.log");
        EXPECT_EQ(1u, count_of(events, "失败仲裁"));
        EXPECT_EQ(0u, count_of(events, loser));
        EXPECT_EQ(0u, count_of(stored(49), loser));
        EXPECT_EQ(1u, count_of(stored(49), rec->fail_detail));
        EXPECT_EQ(1u, count_of(tk_read_file(MIRROR), "arbiter: FAIL src="));
    }));
}

// In a dry run a failure is only logged: nothing is latched, the stage stays pending and no vendor
// item is written. As nothing is latched, the second failure is reported too, and its null detail
// prints as nothing.
TEST_F(SoakReport, DryRunLogsAndSkipsFailures)
{
    ASSERT_EQ(0, in_child([] {
        ag_result_t *rec = ag_result();
        rec->dry_run = 1;
        ag_fail(AG_SRC_PROC_MISSING, AG_STAGE_FPV, "vq_rec_daemon 进程消失");
        ag_fail(AG_SRC_REC_STALL, AG_STAGE_FPV, nullptr);
        EXPECT_FALSE(ag_should_stop());
        EXPECT_EQ(0, ag_failed());
        EXPECT_EQ(0, ag_fail_latched());
        EXPECT_EQ(AG_RESULT_PENDING, rec->stage_result[1]);
        std::string log = tk_read_file(MIRROR);
        EXPECT_NE(std::string::npos,
                  log.find("arbiter: [DRY-RUN] SKIP FAIL src=关键进程缺失 stage=图传录制 detail=vq_rec_daemon 进程消失\n"));
        EXPECT_NE(std::string::npos, log.find("arbiter: [DRY-RUN] SKIP FAIL src=录制卡死 stage=图传录制 detail=\n"));
        EXPECT_EQ("<none>", stored(48));
    }));
}
