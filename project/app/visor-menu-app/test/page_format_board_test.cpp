// Format SD card page with the live recorder and overlay on the simulated board: a
// recording runs with auto_record on; the format stops it, empties the card and mounts
// it again while the overlay runs on, and the recorder starts anew.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "lv_test.h"
#include "page_format_worker.h"
#include "pages.h"
#include "page_bench.h"
#include "settings.h"
#include "testkit.h"

// Brings up the simulators, the daemons, the overlay and the recorder as separate processes, and
// waits for a socket, a device node or an output line before going on to whatever needs it. The
// page is then driven by key strings in this process, while its worker does the formatting beside
// it. The outcome is read from outside the page: the format log, the recorder's log, the overlay's
// output, the card's content and the settings file.
#define REC_LOG "/userdata/rec_debug.log"
#define HUD_OUT "/var/log/hud_app.out"
#define REC_FILE_LINE "first keyframe received, file created: "

// Pids in start order; the test's last loop stops them from the back, so a process goes before the
// ones it was started on top of.
static std::vector<pid_t> started;

static pid_t start(const std::vector<std::string> &argv, const std::string &out)
{
    pid_t pid = tk_start(argv, out);
    // A failed start is left out, so the stop loop meets only real pids.
    if (pid > 0)
        started.push_back(pid);
    return pid;
}

TEST(PageFormatBoard, RecordingIsStoppedCardEmptiedAndRecordingResumed)
{
    mkdir("/userdata/vq_log", 0755);
    page_bench_screen_start();
    settings_get_mutable()->auto_record = true;
    ASSERT_EQ(settings_save(), 0);

    start({"panel_sim"}, "/var/log/panel_sim.out");
    start({"k4x7_sim"}, "/var/log/k4x7_sim.out");
    start({"sd_sim"}, "/var/log/sd_sim.out");
    ASSERT_TRUE(tk_wait_path("/dev/ttyS5"));
    ASSERT_TRUE(tk_wait_path("/board/.frame/sd.sock"));
    // rfind with position 0 can match only at the very start, so this asks for a reply that begins
    // with OK.
    ASSERT_EQ(tk_board("link up").rfind("OK", 0), 0u);
    ASSERT_EQ(tk_board("sd insert 300").rfind("OK", 0), 0u);
    ASSERT_EQ(tk_sh("mount -t vfat /dev/mmcblk1p1 /mnt/sdcard"), 0);
    // A marker file: it has to be gone after the format.
    ASSERT_EQ(tk_write_file("/mnt/sdcard/old.bin", "old"), 0);
    start({"vq_devctl", "-d", "/dev/ttyS5"}, "/var/log/vq_devctl.out");
    ASSERT_TRUE(tk_wait_path("/tmp/vq_devctl.sock"));
    start({"vq_keyboard"}, "/var/log/vq_keyboard.out");
    ASSERT_TRUE(tk_wait_path("/tmp/vq_keyboard.sock"));
    start({"hud_app"}, HUD_OUT);
    ASSERT_TRUE(tk_wait_text(HUD_OUT, "[OSD] Running... (Ctrl+C to exit)\n"));
    tk_write_file("/dev/video1", "1\n");
    start({"vq_rec_daemon"}, "/var/log/vq_rec_daemon.out");
    ASSERT_TRUE(tk_wait_text(REC_LOG, REC_FILE_LINE, 2 * TK_WAIT_MS));
    usleep(2300 * 1000); // past the recorder's stop debounce after a start

    // Later searches in the recorder's log begin here, so the lines of the first recording cannot
    // satisfy them.
    size_t mark = tk_read_file(REC_LOG).size();
    page_bench_open(page_format_get());
    // The first ENTER opens the confirmation, the second one starts the format.
    page_bench_keys("EE");
    for (int waited = 0; waited < 2 * TK_WAIT_MS && format_job_busy(); waited += 20)
        usleep(20000);
    EXPECT_FALSE(format_job_busy());
    for (int waited = 0; waited < TK_WAIT_MS && page_bench_page_open(); waited += 20) {
        page_bench_run(100);
        usleep(20000);
    }
    EXPECT_FALSE(page_bench_page_open());

    std::string log = tk_read_file(FORMAT_LOG_PATH);
    for (const char *line : {"] killall -USR2 vq_rec_daemon returned: 0\n", "] <<< sdcard_format returned: 0\n",
                             "] SIGUSR1 sent to vq_rec_daemon to restart recording\n",
                             "] final: format_result=0, mount_ret=0, sd_ctrl.state=3 is_mounted=1 is_present=1\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    EXPECT_TRUE(tk_wait_text(REC_LOG, "=== STOP RECORDING", TK_WAIT_MS, mark));
    // The search starts at the stop line, so only a file created after the stop counts as the
    // resumed recording.
    EXPECT_TRUE(tk_wait_text(REC_LOG, REC_FILE_LINE, 2 * TK_WAIT_MS, tk_read_file(REC_LOG).find("=== STOP RECORDING", mark)));
    EXPECT_EQ(tk_read_file(HUD_OUT).find("[OSD] Paused"), std::string::npos); // the overlay runs on
    EXPECT_NE(access("/mnt/sdcard/old.bin", F_OK), 0);
    EXPECT_NE(tk_read_file(PAGE_BENCH_SETTINGS).find("\"auto_record\": true"), std::string::npos);

    for (auto it = started.rbegin(); it != started.rend(); ++it)
        tk_stop(*it);
    page_bench_screen_stop();
}
