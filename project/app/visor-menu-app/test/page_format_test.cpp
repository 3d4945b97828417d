// Format SD card page on the simulated card: capacity line, keys without wrap-around,
// the format end to end with a recorder stand-in (stopped and resumed, card emptied and
// mounted, nothing sent to the overlay's FIFO), the failure paths, and a second format
// while an earlier worker still runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lv_test.h"
#include "nav.h"
#include "page_format_worker.h"
#include "pages.h"
#include "page_bench.h"
#include "testkit.h"

#define REC_STUB "/tmp/stub/vq_rec_daemon"
#define REC_SIGNALS "/tmp/rec_signals"
#define OSD_FIFO "/tmp/osd_cmd"

// The successful format must give back exactly this text, so the fields besides auto_record are
// checked too.
static const char *const SETTINGS_ON = "{\n  \"record_codec\": 0,\n  \"auto_record\": true,\n  \"duration\": 3\n}\n";

class PageFormat : public ::testing::Test {
protected:
    // Static because the suite's set-up and tear-down run without a fixture object.
    static pid_t card;
    static void SetUpTestSuite()
    {
        card = tk_start({"sd_sim"});
        ASSERT_TRUE(tk_wait_path("/board/.frame/sd.sock"));
        mkdir("/userdata/vq_log", 0755);
    }
    static void TearDownTestSuite() { tk_stop(card); }
    void SetUp() override
    {
        page_bench_screen_start();
        // A FIFO left from before would make mkfifo fail.
        unlink(OSD_FIFO);
        ASSERT_EQ(mkfifo(OSD_FIFO, 0666), 0);
        // Non-blocking, so the open does not wait for a writer and a read of an empty FIFO returns
        // at once. Holding the read end also lets a writer that opens without blocking succeed, so
        // its text would be caught here.
        osd = open(OSD_FIFO, O_RDONLY | O_NONBLOCK);
        ASSERT_GE(osd, 0);
    }
    void TearDown() override
    {
        // Zero when the test started no recorder or has already stopped it.
        if (rec > 0)
            tk_stop(rec, 9);
        close(osd);
        page_bench_screen_stop();
        tk_board("sd fail clear");
        // Unmounted before the card is removed; the error text of a card that was not mounted is
        // dropped.
        tk_sh("umount /mnt/sdcard 2>/dev/null");
        tk_board("sd remove");
    }
    // A recorder stand-in under the recorder's name that notes the signals it gets.
    void start_recorder()
    {
        // The old signal file goes first, otherwise its "ready" would end the wait below too
        // early.
        tk_sh("mkdir -p /tmp/stub; rm -f " REC_SIGNALS);
        // The traps are set before "ready" is written, since an untrapped USR1 or USR2 would end
        // the script. A shell runs a trap only after its foreground command ends, so the sleep
        // runs in the background and the signal interrupts the wait instead. The script's file
        // name becomes the process name, by which killall finds it.
        ASSERT_EQ(tk_write_file(REC_STUB, "#!/bin/sh\ntrap 'echo USR2 >> " REC_SIGNALS "' USR2\n"
                                          "trap 'echo USR1 >> " REC_SIGNALS "' USR1\n"
                                          "echo ready > " REC_SIGNALS "\nwhile :; do sleep 1 & wait $!; done\n"),
                  0);
        chmod(REC_STUB, 0755);
        rec = tk_start({REC_STUB});
        ASSERT_TRUE(tk_wait_text(REC_SIGNALS, "ready"));
    }
    std::string osd_lines()
    {
        std::string text;
        char buf[256];
        ssize_t n;
        // Ends at 0 (no writer) as well as at -1 (a writer but no data), so an empty string means
        // that nothing was sent.
        while ((n = read(osd, buf, sizeof buf)) > 0)
            text.append(buf, (size_t)n);
        return text;
    }
    // Runs the page's timers until it closes (bounded).
    bool run_until_closed()
    {
        // Each round runs the page for 100 but counts only the 20 ms really slept towards the
        // limit.
        for (int waited = 0; waited < TK_WAIT_MS && page_bench_page_open(); waited += 20) {
            page_bench_run(100);
            usleep(20000);
        }
        return !page_bench_page_open();
    }
    void insert_and_mount()
    {
        ASSERT_EQ(tk_board("sd insert").rfind("OK", 0), 0u);
        // Falls back to the whole device when the first partition cannot be mounted.
        ASSERT_EQ(tk_sh("mount -t vfat /dev/mmcblk1p1 /mnt/sdcard 2>/dev/null || mount -t vfat /dev/mmcblk1 /mnt/sdcard"),
                  0);
    }
    pid_t rec = 0;
    int osd = -1;
};
pid_t PageFormat::card;

TEST(FormatCapacity, TotalFirstThenFreeInGigabytesOfTwoToTheThirty)
{
    // The divisor is 2^30: 32000000000 bytes give 29.80 and 10000000000 give 9.31, shown as 29.8
    // and 9.3. 64 MiB is 0.0625 and 60 MiB 0.0586, so both round up to 0.1.
    struct {
        uint64_t total, free_bytes;
        const char *text;
    } cases[] = {
        {32000000000ull, 10000000000ull, "29.8GB / 9.3GB"},
        {64ull << 20, 60ull << 20, "0.1GB / 0.1GB"},
        {1ull << 30, 0, "1.0GB / 0.0GB"},
    };
    for (const auto &c : cases) {
        char text[64];
        format_capacity_text(text, sizeof text, c.total, c.free_bytes);
        EXPECT_STREQ(text, c.text);
    }
}

TEST_F(PageFormat, WithoutCardEnterDoesNothingAndEscCloses)
{
    page_bench_open(page_format_get());
    EXPECT_NE(lv_test_find_by_text(lv_scr_act(), "No SD card"), nullptr);
    // UP on the first entry stays at 2, and ENTER is logged even though no confirmation follows.
    page_bench_keys("UE");
    EXPECT_NE(page_bench_log().find("[NAV] format: main select[2]\n[NAV] format: ENTER -> start format confirm\n"),
              std::string::npos);
    EXPECT_TRUE(page_bench_page_open());
    // The log line alone does not tell whether the confirmation opened; the hidden flag two levels
    // above its "Warning" label does.
    EXPECT_TRUE(lv_obj_has_flag(lv_obj_get_parent(lv_obj_get_parent(lv_test_find_by_text(lv_scr_act(), "Warning"))),
                                LV_OBJ_FLAG_HIDDEN));
    page_bench_keys("X");
    EXPECT_FALSE(page_bench_page_open());
}

TEST_F(PageFormat, CapacityShowsTotalThenFreeAndKeysStopAtTheEnds)
{
    ASSERT_EQ(tk_board("sd insert").rfind("OK", 0), 0u);
    page_bench_open(page_format_get());
    EXPECT_NE(lv_test_find_by_text(lv_scr_act(), "SD not mounted"), nullptr);
    page_bench_log();
    page_bench_keys("EX"); // a card present but not mounted still opens the confirmation
    EXPECT_NE(page_bench_log().find("[NAV] format: ENTER -> start format confirm\n"), std::string::npos);
    EXPECT_TRUE(page_bench_row_selected(page_bench_row("Format")));
    page_bench_keys("X");
    page_bench_container_clean();
    ASSERT_EQ(tk_sh("mount -t vfat /dev/mmcblk1p1 /mnt/sdcard"), 0);
    page_bench_open(page_format_get());
    EXPECT_NE(lv_test_find_by_text(lv_scr_act(), "0.1GB / 0.1GB"), nullptr) << lv_test_dump_tree(page_bench_container());
    EXPECT_NE(tk_read_file(FORMAT_LOG_PATH).find("] display: 0.1GB / 0.1GB free\n"), std::string::npos);
    // The four keys log 3, 3, 2, 2: the second DOWN and the second UP stay where they are.
    page_bench_keys("DDUU");
    EXPECT_NE(page_bench_log().find("select[3]\n[NAV] format: main select[3]\n[NAV] format: main select[2]\n"
                                "[NAV] format: main select[2]\n"),
              std::string::npos);
    EXPECT_TRUE(page_bench_row_selected(page_bench_row("Format")));
    page_bench_keys("EDX"); // confirm, Cancel, ESC back to the main view on "Format"
    EXPECT_TRUE(page_bench_row_selected(page_bench_row("Format")));
    EXPECT_TRUE(page_bench_page_open());
    // From "Format" one DOWN reaches the last entry, where ENTER closes the page.
    page_bench_keys("DE");
    EXPECT_FALSE(page_bench_page_open());
}

TEST_F(PageFormat, FormatStopsRecorderEmptiesCardMountsItAndRestoresRecording)
{
    insert_and_mount();
    ASSERT_EQ(tk_write_file("/mnt/sdcard/old.mp4", "old"), 0);
    ASSERT_EQ(tk_write_file(PAGE_BENCH_SETTINGS, SETTINGS_ON), 0);
    start_recorder();
    page_bench_open(page_format_get());
    page_bench_keys("EE");
    EXPECT_NE(lv_test_find_by_text(lv_scr_act(), "Formatting..."), nullptr);
    page_bench_keys("XDUE"); // ignored while running
    EXPECT_TRUE(page_bench_page_open());
    // Only the worker is waited for here; the page's timers stand still, so its text changes in
    // the run that follows.
    for (int waited = 0; waited < TK_WAIT_MS && format_job_busy(); waited += 20)
        usleep(20000);
    page_bench_run(200);
    EXPECT_NE(lv_test_find_by_text(lv_scr_act(), "Format complete"), nullptr);
    // With the 200 before, the page has run 1600 since the worker ended and must still show its
    // result.
    page_bench_run(1400);
    EXPECT_TRUE(page_bench_page_open());
    EXPECT_TRUE(run_until_closed());

    std::string log = tk_read_file(FORMAT_LOG_PATH);
    // The log has to begin with this line, so nothing written when the page was opened may stand
    // before it.
    EXPECT_EQ(log.rfind("=== SD card format start ===\n", 0), 0u) << log;
    for (const char *line : {"] auto_record was: true\n", "] auto_record forced to false for format\n",
                             "] killall -USR2 vq_rec_daemon returned: 0\n",
                             "] waited 2s for vq_rec_daemon to release SD fds\n", "] --- fd holders before format ---\n",
                             "] <<< sdcard_format returned: 0\n", "] <<< sdcard_mount returned: 0\n",
                             "] auto_record restored to true\n", "] SIGUSR1 sent to vq_rec_daemon to restart recording\n",
                             "] final: format_result=0, mount_ret=0, sd_ctrl.state=3 is_mounted=1 is_present=1\n",
                             "] === SD card format end ===\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    EXPECT_EQ(log.find("] osd "), std::string::npos) << log;
    // Compared as a whole: one stop, then one restart, and no signal twice or in the other order.
    EXPECT_EQ(tk_read_file(REC_SIGNALS), "ready\nUSR2\nUSR1\n");
    EXPECT_EQ(tk_read_file(PAGE_BENCH_SETTINGS), SETTINGS_ON);
    EXPECT_EQ(osd_lines(), "");
    EXPECT_FALSE(tk_wait_path("/mnt/sdcard/old.mp4", true, 0));
    EXPECT_EQ(tk_sh("grep -q ' /mnt/sdcard ' /proc/mounts"), 0);
}

// The page closed by other means while the worker runs: the worker finishes on its own
// record, and no timer of the closed page fires afterwards.
TEST_F(PageFormat, ClosingThePageMidFormatLeavesTheWorkerAlone)
{
    insert_and_mount();
    page_bench_open(page_format_get());
    page_bench_keys("EE");
    // Without a running worker the close below would not be in the middle of a format.
    ASSERT_TRUE(format_job_busy());
    // Called directly because the page ignores ESC while it formats.
    nav_close_page();
    page_bench_container_clean();
    for (int waited = 0; waited < TK_WAIT_MS && format_job_busy(); waited += 20)
        usleep(20000);
    EXPECT_FALSE(format_job_busy());
    EXPECT_EQ(format_job_result(), 0);
    // Empties the log, so that whatever appears during the next 2000 could only come from a timer
    // that outlived the page.
    page_bench_log();
    page_bench_run(2000);
    EXPECT_EQ(page_bench_log(), "");
    std::string log = tk_read_file(FORMAT_LOG_PATH);
    EXPECT_NE(log.find("final: format_result=0, mount_ret=0, sd_ctrl.state=3 is_mounted=1 is_present=1\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(osd_lines(), "");
}

// Each failure: the page's result text, the log's lines, auto_record left false and no
// restart signal.
TEST_F(PageFormat, FailuresLeaveAutoRecordOffAndSendNoRestart)
{
    // The first fault puts /bin/false over mkfs.fat, so the format itself fails. The second lets
    // the format succeed and every mount fail: the page says "Format complete", yet auto_record
    // stays off because the mount returned -1. That one needs no mend command, as the "sd fail
    // clear" at the end of the round lifts it.
    struct {
        const char *fault;  // shell command that breaks a step
        const char *mend;   // and the one that mends it
        const char *shown;  // result text
        const char *lines[3];
    } cases[] = {
        {"mount --bind /bin/false /usr/sbin/mkfs.fat", "umount /usr/sbin/mkfs.fat", "Format failed",
         {"<<< sdcard_format returned: -1\n", "final: format_result=-1, mount_ret=-1", "=== SD card format end ==="}},
        {"board_ctl sd fail mount '*' EIO", "", "Format complete",
         {"mount failed, trying VBR fixup + retry...", "sdcard_mount exhausted, trying raw mount...",
          "final: format_result=0, mount_ret=-1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault);
        // The card is mounted before the fault is set, since the second fault would break this
        // mount as well.
        insert_and_mount();
        ASSERT_EQ(tk_write_file(PAGE_BENCH_SETTINGS, SETTINGS_ON), 0);
        start_recorder();
        std::string out;
        ASSERT_EQ(tk_sh(c.fault, &out), 0) << out;
        page_bench_open(page_format_get());
        page_bench_keys("EE");
        for (int waited = 0; waited < TK_WAIT_MS && format_job_busy(); waited += 20)
            usleep(20000);
        page_bench_run(200);
        EXPECT_NE(lv_test_find_by_text(lv_scr_act(), c.shown), nullptr);
        EXPECT_TRUE(run_until_closed());
        std::string log = tk_read_file(FORMAT_LOG_PATH);
        for (const char *line : c.lines)
            EXPECT_NE(log.find(line), std::string::npos) << line << log;
        EXPECT_EQ(log.find("auto_record restored"), std::string::npos) << log;
        // The recorder was told to stop and never to start again.
        EXPECT_EQ(tk_read_file(REC_SIGNALS), "ready\nUSR2\n");
        EXPECT_NE(tk_read_file(PAGE_BENCH_SETTINGS).find("\"auto_record\": false"), std::string::npos);
        EXPECT_EQ(osd_lines(), "");
        if (*c.mend)
            tk_sh(c.mend);
        // Each round starts its own recorder, and the zero keeps TearDown from stopping this one
        // again.
        tk_stop(rec, 9);
        rec = 0;
        tk_board("sd fail clear");
        tk_sh("umount /mnt/sdcard 2>/dev/null");
        tk_board("sd remove");
        page_bench_container_clean();
    }
}

// The page left and opened again while its worker formats: a second format cannot start
// and fails on its own, whatever the earlier worker's result. The format's mkfs waits
// on a gate until the test opens it.
TEST_F(PageFormat, SecondFormatWhileTheFirstRunsFailsOnItsOwn)
{
    insert_and_mount();
    // The real mkfs.fat is copied aside first, because the bind mount below hides it and the
    // wrapper still has to run it.
    ASSERT_EQ(tk_sh("mkdir -p /tmp/stub && cp /usr/sbin/mkfs.fat /tmp/stub/mkfs.fat.real && rm -f /tmp/mkfs_gate && "
                    "mkfifo /tmp/mkfs_gate"),
              0);
    // Opening a FIFO for reading blocks until a writer opens it, so the wrapper halts at its read
    // line and then runs the real tool with the same arguments.
    ASSERT_EQ(tk_write_file("/tmp/stub/mkfs.fat", "#!/bin/sh\nread go < /tmp/mkfs_gate\n"
                                                  "exec /tmp/stub/mkfs.fat.real \"$@\"\n"),
              0);
    chmod("/tmp/stub/mkfs.fat", 0755);
    ASSERT_EQ(tk_sh("mount --bind /tmp/stub/mkfs.fat /usr/sbin/mkfs.fat"), 0);
    page_bench_open(page_format_get());
    page_bench_keys("EE");
    // The first worker has reached the format before its page is closed, so it is surely still
    // busy when the second one is tried.
    ASSERT_TRUE(tk_wait_text(FORMAT_LOG_PATH, ">>> calling sdcard_format()"));
    nav_close_page();
    page_bench_container_clean();

    page_bench_open(page_format_get());
    page_bench_keys("EE");
    // The second start is refused at once, while the first worker is still held at the gate.
    EXPECT_NE(page_bench_log().find("[format] failed to create thread\n"), std::string::npos);
    page_bench_run(200);
    EXPECT_NE(lv_test_find_by_text(lv_scr_act(), "Format failed"), nullptr) << lv_test_dump_tree(page_bench_container());

    // The gate opens once mkfs waits at it; the earlier worker then formats the card.
    int gate = -1;
    // A non-blocking open for writing fails as long as nobody reads the FIFO, so its success shows
    // that mkfs has arrived. A blocking open would hang the test if mkfs never came.
    for (int waited = 0; gate < 0 && waited < TK_WAIT_MS; waited += 10) {
        gate = open("/tmp/mkfs_gate", O_WRONLY | O_NONBLOCK);
        if (gate < 0)
            usleep(10 * 1000);
    }
    ASSERT_GE(gate, 0);
    // The newline completes the wrapper's read.
    EXPECT_EQ(write(gate, "go\n", 3), 3);
    close(gate);
    for (int waited = 0; waited < TK_WAIT_MS && format_job_busy(); waited += 20)
        usleep(20000);
    // This is the first worker's result: the refused attempt did not overwrite it.
    EXPECT_EQ(format_job_result(), 0);
    page_bench_run(200);
    // The second page keeps its own failure although the first worker has meanwhile succeeded.
    EXPECT_EQ(lv_test_find_by_text(lv_scr_act(), "Format complete"), nullptr);
    EXPECT_TRUE(run_until_closed());
    // Uncovers the real mkfs.fat for whatever formats next.
    tk_sh("umount /usr/sbin/mkfs.fat");
}
