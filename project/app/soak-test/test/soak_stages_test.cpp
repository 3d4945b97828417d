// The soak stages inside the board against the real programs they drive: the recording
// folder and the settings rewrite, dvr_player's control and its log tail, the playback
// stage (display hand-over, respawn at status 0, a killed player, a missing clip, the
// menu stopped), the FPV stage with vq_rec_daemon, vq_devctl and the K4X7 module (a
// recorded run, no video signal, a late module), and the mock recorder. A stage that
// can latch a failure runs in a child process of its own, since the latch is once per
// process.
#include "ag_arbiter.h"
#include "ag_hw.h"
#include "ag_log.h"
#include "ag_types.h"
#include "ag_workflow.h"
#include "disp_port.h"
#include "fake_display.h"
#include "scenario.h"
#include "soak_ui.h"
#include "testkit.h"
#include "thumb_clip.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#define CHILD_LOG "/tmp/soak_stage.log"
#define SETTINGS "/userdata/visor_menu_settings.json"
#define CLIP AG_PLAYBACK_CLIP
#define PLAYER_OWN_LOG "/userdata/vq_log/dvr_player.log"

// What a stage run in a child process leaves behind.
struct stage_outcome_t {
    int rc;
    int failed;
    int fail_src;
    int fail_stage;
    char fail_detail[256];
    int stage_result[AG_STAGE_SLOTS];
    int disp_inits;
    int disp_exits;
    int stage;
    time_t start_time;
    int page;
    char message[UI_MESSAGE_SIZE];
};

static void child_abort(int) { ag_request_abort(); }

// The child's monotonic clock runs with the real one and jumps ahead at every
// SIGUSR1 (by a day), which ends a stage's time at once; sleeps stay real.
static std::atomic<int64_t> clock_offset_ms{0};
static int64_t clock_ms(clockid_t id)
{
    struct timespec ts;
    clock_gettime(id, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}
static int64_t jump_mono_ms() { return clock_ms(CLOCK_MONOTONIC) + clock_offset_ms; }
static int64_t real_boot_ms() { return clock_ms(CLOCK_BOOTTIME); }
static time_t real_wall_now() { return time(nullptr); }
static void real_sleep_ms(int ms) { usleep((useconds_t)ms * 1000); }
static const ag_clock_ops_t jump_clock = {jump_mono_ms, real_boot_ms, real_wall_now, real_sleep_ms};
static void child_clock_jump(int) { clock_offset_ms += 86400000; }
// A fast clock: every sleep moves the clock by its length and takes 1 ms of real time.
static void fast_sleep_ms(int ms)
{
    clock_offset_ms += ms;
    usleep(1000);
}
static const ag_clock_ops_t fast_clock = {jump_mono_ms, real_boot_ms, real_wall_now, fast_sleep_ms};

struct stage_child_t {
    pid_t pid = -1;
    int fd = -1;
};

// Runs fn in a child (the screen loop in a thread of its own, SIGTERM as the stop
// request, output in CHILD_LOG) and reports its outcome through a pipe.
static stage_child_t stage_start(const std::function<int()> &fn, bool dry_run = false, bool fast = false)
{
    unlink(CHILD_LOG);
    int p[2];
    stage_child_t c;
    if (pipe(p) != 0)
        return c;
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        int log = open(CHILD_LOG, O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(log, 1);
        dup2(log, 2);
        signal(SIGTERM, child_abort);
        signal(SIGUSR1, child_clock_jump);
        ag_clock_override(fast ? &fast_clock : &jump_clock);
        ag_result_init(ag_result());
        ag_result()->dry_run = dry_run;
        ag_config()->dry_run = dry_run;
        lv_init();
        disp_init(nullptr, 0); // the screens own the display when a stage begins
        disp_inits = 0;
        std::thread ui(ui_loop);
        stage_outcome_t out;
        memset(&out, 0, sizeof out);
        out.rc = fn();
        ag_request_abort();
        ui.join();
        ag_result_t *rec = ag_result();
        out.failed = rec->failed;
        out.fail_src = rec->fail_src;
        out.fail_stage = rec->fail_stage;
        memcpy(out.fail_detail, rec->fail_detail, sizeof out.fail_detail);
        memcpy(out.stage_result, rec->stage_result, sizeof out.stage_result);
        out.stage = rec->stage;
        out.start_time = rec->start_time;
        out.page = soak_ui.page;
        memcpy(out.message, soak_ui.message, sizeof out.message);
        out.disp_inits = disp_inits;
        out.disp_exits = disp_exits;
        ssize_t n = write(p[1], &out, sizeof out);
        _exit(n == (ssize_t)sizeof out ? 0 : 1);
    }
    close(p[1]);
    c.pid = pid;
    c.fd = p[0];
    return c;
}

static bool stage_finish(stage_child_t &c, stage_outcome_t *out, int timeout_ms)
{
    struct pollfd pfd = {c.fd, POLLIN, 0};
    bool got = poll(&pfd, 1, timeout_ms) == 1 && tk_read_exact(c.fd, out, sizeof *out, timeout_ms) == sizeof *out;
    close(c.fd);
    if (!got)
        kill(c.pid, SIGKILL);
    tk_wait_exit(c.pid);
    c.pid = -1;
    return got;
}

static bool child_logged(const std::string &needle, int timeout_ms = TK_WAIT_MS)
{
    return tk_wait_text(CHILD_LOG, needle, timeout_ms);
}

static std::string child_log() { return tk_read_file(CHILD_LOG); }

static bool ok_reply(const std::string &reply) { return reply.rfind("OK", 0) == 0; }

static void set_mtime(const std::string &path, time_t t)
{
    struct timeval tv[2] = {{t, 0}, {t, 0}};
    utimes(path.c_str(), tv);
}

static void fresh_video_dir()
{
    tk_sh("rm -rf " AG_VIDEO_DIR);
    mkdir(AG_VIDEO_DIR, 0755);
}

static size_t count_files()
{
    std::string out;
    tk_sh("ls " AG_VIDEO_DIR, &out);
    return (size_t)std::count(out.begin(), out.end(), '\n');
}

// A card with room for recordings, mounted for the whole binary.
class SoakCard : public ::testing::Environment {
    pid_t card = -1;

  public:
    void SetUp() override
    {
        card = tk_start({"sd_sim"});
        ASSERT_TRUE(tk_wait_path("/board/.frame/sd.sock"));
        ASSERT_TRUE(ok_reply(tk_board("sd insert 300")));
        ASSERT_EQ(tk_sh("mount -t vfat /dev/mmcblk1p1 /mnt/sdcard"), 0);
    }
    void TearDown() override
    {
        tk_sh("umount /mnt/sdcard");
        tk_stop(card);
    }
};
static ::testing::Environment *const soak_card = ::testing::AddGlobalTestEnvironment(new SoakCard);

// ---- recording folder, settings file, player log --------------------------------------

TEST(SoakFolder, EvictOldestSkipsTheClipAndCleanupKeepsIt)
{
    fresh_video_dir();
    const time_t base = 1700000000;
    struct {
        const char *name;
        time_t mtime;
    } files[] = {{"aging.mp4", base}, {"b.mp4", base + 30}, {"a.mp4", base + 20}, {".hidden", base - 50}};
    for (const auto &f : files) {
        ASSERT_EQ(tk_write_file(std::string(AG_VIDEO_DIR "/") + f.name, "12345"), 0);
        set_mtime(std::string(AG_VIDEO_DIR "/") + f.name, f.mtime);
    }
    mkdir(AG_VIDEO_DIR "/sub", 0755);
    set_mtime(AG_VIDEO_DIR "/sub", base - 100);
    sd_note_recordings(); // the monitor's pass: nothing is being written

    EXPECT_EQ(newest_video_mtime(), base + 30);
    // The oldest that is not the clip goes first, then the newest; a folder and a
    // dot-file never count.
    EXPECT_EQ(evict_oldest(), 1);
    EXPECT_FALSE(tk_wait_path(AG_VIDEO_DIR "/a.mp4", true, 0));
    EXPECT_TRUE(tk_wait_path(AG_VIDEO_DIR "/aging.mp4", true, 0));
    EXPECT_EQ(evict_oldest(), 1);
    EXPECT_FALSE(tk_wait_path(AG_VIDEO_DIR "/b.mp4", true, 0));
    EXPECT_EQ(evict_oldest(), 0); // the clip alone is left
    EXPECT_TRUE(tk_wait_path(AG_VIDEO_DIR "/aging.mp4", true, 0));
    EXPECT_TRUE(tk_wait_path(AG_VIDEO_DIR "/.hidden", true, 0));

    ASSERT_EQ(tk_write_file(AG_VIDEO_DIR "/c.mp4", "x"), 0);
    EXPECT_EQ(cleanup_all(), 1);
    EXPECT_TRUE(tk_wait_path(AG_VIDEO_DIR "/aging.mp4", true, 0));
    EXPECT_TRUE(tk_wait_path(AG_VIDEO_DIR "/sub", true, 0));
    EXPECT_FALSE(tk_wait_path(AG_VIDEO_DIR "/c.mp4", true, 0));
    EXPECT_EQ(cleanup_all(), 0);

    tk_sh("rm -rf " AG_VIDEO_DIR);
    EXPECT_EQ(newest_video_mtime(), 0);
    EXPECT_EQ(evict_oldest(), 0);
    EXPECT_EQ(cleanup_all(), 0);
    EXPECT_EQ(biz_sd_prepare_dir(), 0);
    EXPECT_EQ(biz_sd_prepare_dir(), 0); // an existing folder is fine
    struct stat st;
    ASSERT_EQ(stat(AG_VIDEO_DIR, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_GT(sd_free_bytes(), 0);
}

TEST(SoakFolder, EvictionSparesOnlyTheClipAndTheRecordingBeingWritten)
{
    // Ages in seconds before now at the monitor's note; what changes after the note
    // (grows, is touched, or appears); the names in the order evict_oldest deletes them.
    enum change_t { SAME, GROWS, TOUCHED, NEW };
    struct file_t {
        const char *name;
        int age;
        change_t change;
    };
    struct {
        const char *what;
        std::vector<file_t> files;
        std::vector<const char *> evicted;
    } cases[] = {
        {"only the live recording besides the clip", {{"aging.mp4", 7200, SAME}, {"live.mp4", 0, GROWS}}, {}},
        {"a closed newest recording goes like any other",
         {{"aging.mp4", 7200, SAME}, {"old.mp4", 3600, SAME}, {"closed.mp4", 5, SAME}},
         {"old.mp4", "closed.mp4"}},
        {"older segments go oldest first, the live one stays",
         {{"s1.mp4", 600, SAME}, {"s2.mp4", 300, SAME}, {"live.mp4", 0, GROWS}},
         {"s1.mp4", "s2.mp4"}},
        {"a time change alone counts as writing", {{"old.mp4", 900, SAME}, {"touched.mp4", 600, TOUCHED}},
         {"old.mp4"}},
        {"a recording started since the note stays", {{"old.mp4", 900, SAME}, {"next.mp4", 0, NEW}}, {"old.mp4"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fresh_video_dir();
        const time_t now = time(nullptr);
        for (const file_t &f : c.files) {
            if (f.change == NEW)
                continue;
            ASSERT_EQ(tk_write_file(std::string(AG_VIDEO_DIR "/") + f.name, "frames"), 0);
            set_mtime(std::string(AG_VIDEO_DIR "/") + f.name, now - f.age);
        }
        sd_note_recordings();
        for (const file_t &f : c.files) {
            std::string path = std::string(AG_VIDEO_DIR "/") + f.name;
            if (f.change == GROWS || f.change == NEW) {
                ASSERT_EQ(tk_write_file(path, "frames and more frames"), 0);
            }
            if (f.change != SAME)
                set_mtime(path, now - f.age + (f.change == TOUCHED ? 2 : 0));
        }
        for (const char *name : c.evicted) {
            EXPECT_EQ(evict_oldest(), 1) << name;
            EXPECT_FALSE(tk_wait_path(std::string(AG_VIDEO_DIR "/") + name, true, 0)) << name;
        }
        EXPECT_EQ(evict_oldest(), 0);
        EXPECT_EQ(count_files(), c.files.size() - c.evicted.size());
    }
}

TEST(SoakSettings, AutoRecordRewriteCarriesCodecAndDuration)
{
    const std::string menu_file = "{\n  \"channel\": 3,\n  \"record_codec\": 1,\n  \"duration\": 4,\n"
                                  "  \"auto_record\": false,\n  \"brightness\": 70\n}\n";
    struct {
        const char *what;
        bool exists;
        std::string before;
        bool on;
        std::string after;
    } cases[] = {
        {"menu file, off to on", true, menu_file, true,
         "{\n  \"record_codec\": 1,\n  \"duration\": 4,\n  \"auto_record\": true\n}\n"},
        {"no file: codec 0, duration 3", false, "", true,
         "{\n  \"record_codec\": 0,\n  \"duration\": 3,\n  \"auto_record\": true\n}\n"},
        {"already on, blank after the colon", true, "{\"record_codec\": 1, \"auto_record\": true}", true,
         "{\"record_codec\": 1, \"auto_record\": true}"},
        {"already on, no blank", true, "{\"auto_record\":true}", true, "{\"auto_record\":true}"},
        {"already off, no blank", true, "{\"duration\": 2,\"auto_record\":false}", false,
         "{\"duration\": 2,\"auto_record\":false}"},
        {"on to off", true, "{\n  \"record_codec\": 1,\n  \"duration\": 0,\n  \"auto_record\": true\n}\n", false,
         "{\n  \"record_codec\": 1,\n  \"duration\": 0,\n  \"auto_record\": false\n}\n"},
    };
    for (const auto &c : cases) {
        unlink(SETTINGS);
        if (c.exists) {
            ASSERT_EQ(tk_write_file(SETTINGS, c.before), 0);
        }
        if (c.on)
            settings_force_auto_record_on();
        else
            settings_force_auto_record_off();
        EXPECT_EQ(tk_read_file(SETTINGS), c.after) << c.what;
    }
    // A FIFO in the file's place is no file: replaced, not waited on.
    unlink(SETTINGS);
    ASSERT_EQ(mkfifo(SETTINGS, 0644), 0);
    settings_force_auto_record_on();
    struct stat st;
    ASSERT_EQ(stat(SETTINGS, &st), 0);
    ASSERT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(tk_read_file(SETTINGS), "{\n  \"record_codec\": 0,\n  \"duration\": 3,\n  \"auto_record\": true\n}\n");
}

TEST(SoakSettings, RewriteReplacesTheFileWholeOrNotAtAll)
{
    const std::string before = "{\n  \"record_codec\": 1,\n  \"duration\": 4,\n  \"auto_record\": false,\n"
                               "  \"brightness\": 70\n}\n";
    const std::string after = "{\n  \"record_codec\": 1,\n  \"duration\": 4,\n  \"auto_record\": true\n}\n";
    ASSERT_EQ(tk_write_file(SETTINGS, before), 0);
    // No room for the new text (files limited to 16 bytes): the old settings stay.
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {16, 16};
        setrlimit(RLIMIT_FSIZE, &limit);
        settings_force_auto_record_on();
        _exit(0);
    }
    ASSERT_GT(pid, 0);
    tk_wait_exit(pid);
    EXPECT_EQ(tk_read_file(SETTINGS), before);
    EXPECT_FALSE(tk_wait_path(SETTINGS ".tmp", true, 0));
    // Written whole: a reader that has the old file open still reads all of it.
    int reader = open(SETTINGS, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    settings_force_auto_record_on();
    EXPECT_EQ(tk_read_file(SETTINGS), after);
    char buf[256] = "";
    ssize_t n = read(reader, buf, sizeof buf - 1);
    close(reader);
    EXPECT_EQ(std::string(buf, n > 0 ? (size_t)n : 0), before);
    EXPECT_FALSE(tk_wait_path(SETTINGS ".tmp", true, 0));
}

TEST(SoakPlayer, LogTailKeepsTheLastEightPieces)
{
    std::string text;
    for (int i = 1; i <= 10; i++)
        text += "line " + std::to_string(i) + (i % 2 ? "\r\n" : "\n") + "\n";
    text += std::string(300, 'x') + "\n"; // one line longer than a piece: two pieces
    ASSERT_EQ(tk_write_file(SCN_PLAYER_LOG, text), 0);
    // The player's own log, beside it.
    mkdir("/userdata/vq_log", 0755);
    ASSERT_EQ(tk_write_file(PLAYER_OWN_LOG, "\n=== dvr_player[42] Thu Jan  1 00:00:00 1970\nfpv_core: open failed\n"), 0);
    size_t from = tk_read_file(CHILD_LOG).size();
    int out = open(CHILD_LOG, O_WRONLY | O_CREAT | O_APPEND, 0644);
    int saved = dup(2);
    dup2(out, 2);
    player_log_tail();
    dup2(saved, 2);
    close(saved);
    close(out);
    std::string log = tk_read_file(CHILD_LOG).substr(from);
    std::string expect;
    for (int i = 5; i <= 10; i++)
        expect += "player[stderr]: line " + std::to_string(i) + "\n";
    expect += "player[stderr]: " + std::string(255, 'x') + "\n";
    expect += "player[stderr]: " + std::string(45, 'x') + "\n";
    expect += "player[log]: === dvr_player[42] Thu Jan  1 00:00:00 1970\n";
    expect += "player[log]: fpv_core: open failed\n";
    std::string got;
    for (size_t at = 0; (at = log.find("player[", at)) != std::string::npos;) {
        size_t nl = log.find('\n', at);
        got += log.substr(at, nl + 1 - at);
        at = nl;
    }
    EXPECT_EQ(got, expect);
    unlink(PLAYER_OWN_LOG);
}

// ---- playback stage ---------------------------------------------------------------------

class SoakPlayback : public ::testing::Test {
  protected:
    void SetUp() override
    {
        fresh_video_dir();
        thumb_clip_t clip;
        clip.frames = 300; // 10 s
        clip.noise = 1;
        ASSERT_EQ(thumb_clip_write(CLIP, clip), 0);
        unlink(PLAYER_OWN_LOG);
    }
    void TearDown() override { tk_sh("killall -KILL dvr_player 2>/dev/null"); }
    // Waits until the n-th dvr_player of the test has its signal handlers in place.
    static bool player_up(int n)
    {
        for (int waited = 0; waited < TK_WAIT_MS; waited += 50) {
            std::string log = tk_read_file(PLAYER_OWN_LOG);
            int seen = 0;
            for (size_t at = 0; (at = log.find("dvr_player: keyboard_fd=", at)) != std::string::npos; at++)
                seen++;
            if (seen >= n)
                return true;
            usleep(50 * 1000);
        }
        return false;
    }
};

TEST_F(SoakPlayback, PlayerEndingWithStatusZeroIsRestartedUntilTheDeadline)
{
    stage_child_t c = stage_start([] { return scn_run_playback(3600); });
    ASSERT_TRUE(player_up(1));
    // dvr_player ends with status 0 on SIGTERM, as at the end of the clip.
    EXPECT_EQ(tk_sh("killall -TERM dvr_player"), 0);
    ASSERT_TRUE(child_logged("scn_playback: EOF → respawn"));
    ASSERT_TRUE(player_up(2));
    kill(c.pid, SIGUSR1); // the stage's hour is over
    stage_outcome_t out;
    ASSERT_TRUE(stage_finish(c, &out, 4 * TK_WAIT_MS));
    EXPECT_EQ(out.rc, 0);
    EXPECT_EQ(out.failed, 0);
    EXPECT_EQ(out.stage, AG_STAGE_PLAYBACK);
    EXPECT_EQ(out.stage_result[AG_STAGE_PLAYBACK], AG_RESULT_PASS);
    // Released once before the first start, taken back once after the stop.
    EXPECT_EQ(out.disp_exits, 1);
    EXPECT_EQ(out.disp_inits, 1);
    std::string log = child_log();
    EXPECT_NE(log.find("ui: display released for playback (disp_exit)"), std::string::npos);
    EXPECT_NE(log.find("ui: VO re-enable confirmed"), std::string::npos);
    EXPECT_NE(log.find("exit code=0 (EOF)"), std::string::npos);
    EXPECT_LT(log.find("ui: display released"), log.find("player: spawn pid="));
    EXPECT_EQ(tk_sh("pidof dvr_player"), 1); // stopped at the end of the stage
}

TEST_F(SoakPlayback, KilledPlayerIsAPlaybackCrash)
{
    stage_child_t c = stage_start([] { return scn_run_playback(120); });
    ASSERT_TRUE(player_up(1));
    EXPECT_EQ(tk_sh("killall -KILL dvr_player"), 0);
    stage_outcome_t out;
    ASSERT_TRUE(stage_finish(c, &out, 2 * TK_WAIT_MS));
    EXPECT_EQ(out.rc, -1);
    EXPECT_EQ(out.failed, 1);
    EXPECT_EQ(out.fail_src, AG_SRC_PLAYBACK_CRASH);
    EXPECT_EQ(out.fail_stage, AG_STAGE_PLAYBACK);
    EXPECT_STREQ(out.fail_detail, "dvr_player 异常退出");
    EXPECT_EQ(out.stage_result[AG_STAGE_PLAYBACK], AG_RESULT_FAIL);
    EXPECT_EQ(out.disp_inits, 1); // the display is taken back after a failure too
    std::string log = child_log();
    EXPECT_NE(log.find("killed by signal"), std::string::npos);
    // The real player writes to its own log only: its last line is in the soak log.
    std::string own = tk_read_file(PLAYER_OWN_LOG);
    while (!own.empty() && own.back() == '\n')
        own.pop_back();
    ASSERT_FALSE(own.empty());
    std::string last = own.substr(own.rfind('\n') + 1);
    EXPECT_NE(log.find("player[log]: " + last + "\n"), std::string::npos) << last;
    EXPECT_EQ(tk_read_file(SCN_PLAYER_LOG), ""); // the captured output stays empty
}

TEST_F(SoakPlayback, MissingClipFailsAfterTheMenuIsStopped)
{
    unlink(CLIP);
    // A menu that ignores SIGTERM (the disposition survives exec) needs the SIGKILL.
    ASSERT_EQ(tk_sh("cp /bin/sleep /tmp/visor_menu_app"), 0);
    pid_t menu = fork();
    if (menu == 0) {
        signal(SIGTERM, SIG_IGN);
        execl("/tmp/visor_menu_app", "visor_menu_app", "60", (char *)nullptr);
        _exit(127);
    }
    ASSERT_TRUE(tk_wait_text("/proc/" + std::to_string(menu) + "/comm", "visor_menu_app"));
    stage_child_t c = stage_start([] { return scn_run_playback(60); });
    stage_outcome_t out;
    ASSERT_TRUE(stage_finish(c, &out, 2 * TK_WAIT_MS));
    EXPECT_EQ(out.rc, -1);
    EXPECT_EQ(out.fail_src, AG_SRC_NO_PLAYBACK_FILE);
    EXPECT_STREQ(out.fail_detail, "固件视频不存在: /mnt/sdcard/video/aging.mp4");
    EXPECT_EQ(out.disp_exits, 0); // the display was never handed over
    int status = tk_wait_exit(menu);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_NE(child_log().find("scn_playback: killing visor_menu_app to free VO layer 0"), std::string::npos);
}

TEST_F(SoakPlayback, StopRequestEndsTheStageWithoutAFailure)
{
    stage_child_t c = stage_start([] { return scn_run_playback(120); });
    ASSERT_TRUE(player_up(1));
    kill(c.pid, SIGTERM);
    stage_outcome_t out;
    ASSERT_TRUE(stage_finish(c, &out, 2 * TK_WAIT_MS));
    EXPECT_EQ(out.rc, -1);
    EXPECT_EQ(out.failed, 0);
    // Cut short: not a pass.
    EXPECT_EQ(out.stage_result[AG_STAGE_PLAYBACK], AG_RESULT_PENDING);
    EXPECT_EQ(tk_sh("pidof dvr_player"), 1);
    std::string log = child_log();
    EXPECT_NE(log.find("scn_playback: brightness kept at 10"), std::string::npos);
    // The wait for the display ends on the stop, which is no time-out.
    EXPECT_NE(log.find("ui: VO re-enable wait ended by the stop request ("), std::string::npos);
    EXPECT_EQ(log.find("ui: VO re-enable timeout"), std::string::npos);
}

TEST_F(SoakPlayback, DryRunOnlyWaits)
{
    stage_child_t c = stage_start([] { return scn_run_playback(1); }, true);
    stage_outcome_t out;
    ASSERT_TRUE(stage_finish(c, &out, 2 * TK_WAIT_MS));
    EXPECT_EQ(out.rc, 0);
    EXPECT_EQ(out.stage_result[AG_STAGE_PLAYBACK], AG_RESULT_PASS);
    EXPECT_EQ(out.disp_exits, 0);
    EXPECT_NE(child_log().find("scn_playback: [DRY-RUN] 跳过 dvr_player，模拟等待 1s"), std::string::npos);
    EXPECT_EQ(child_log().find("player: spawn"), std::string::npos);
}

TEST_F(SoakPlayback, MockRecorderWritesThePatternAndEvictsAtANewSegment)
{
    debug_log_open();
    ASSERT_EQ(tk_write_file(AG_VIDEO_DIR "/old.mp4", "old"), 0);
    set_mtime(AG_VIDEO_DIR "/old.mp4", 1600000000);
    sd_note_recordings(); // the monitor's pass before the stage
    clock_offset_ms = 0;
    static const ag_clock_ops_t parent_clock = {
        jump_mono_ms, real_boot_ms, [] { return (time_t)(time(nullptr) + clock_offset_ms / 1000); }, real_sleep_ms};
    ag_clock_override(&parent_clock);
    ASSERT_EQ(mock_rec_start(), 0);
    EXPECT_EQ(mock_rec_start(), 0); // already running
    std::string first;
    for (int waited = 0; first.empty() && waited < TK_WAIT_MS; waited += 50) {
        std::string out;
        tk_sh("ls " AG_VIDEO_DIR " | grep '^aging_mock_[0-9]\\{8\\}_[0-9]\\{6\\}\\.mp4$'", &out);
        if (!out.empty())
            first = out.substr(0, out.find('\n'));
        usleep(50 * 1000);
    }
    ASSERT_FALSE(first.empty());
    const std::string path = std::string(AG_VIDEO_DIR "/") + first;
    for (int waited = 0; waited < TK_WAIT_MS && tk_read_file(path).size() < 1048576; waited += 50)
        usleep(50 * 1000);
    std::string data = tk_read_file(path);
    ASSERT_GE(data.size(), 1048576u);
    std::string pattern(1048576, '\0');
    for (size_t i = 0; i < pattern.size(); i++)
        pattern[i] = (char)(i % 256);
    EXPECT_TRUE(data.compare(0, pattern.size(), pattern) == 0);
    EXPECT_TRUE(tk_wait_path(AG_VIDEO_DIR "/old.mp4", true, 0));

    // Two minutes later: a new segment, and the card (far below 27 GiB) loses its oldest file.
    clock_offset_ms += 120000;
    EXPECT_TRUE(tk_wait_path(AG_VIDEO_DIR "/old.mp4", false));
    EXPECT_TRUE(tk_wait_text(AG_DEBUG_LOG_PATH, "mock_rec: new segment[1] "));
    EXPECT_TRUE(tk_wait_text(AG_DEBUG_LOG_PATH, "mock_rec: proactive evict deleted 1 file(s)"));
    mock_rec_stop();
    EXPECT_TRUE(tk_wait_text(AG_DEBUG_LOG_PATH, "mock_rec: stopped", 0));
    EXPECT_TRUE(tk_wait_path(path, true, 0)); // the first segment stays
    ag_clock_override(nullptr);
    debug_log_close();
}

TEST_F(SoakPlayback, MockRecorderOnACardForLessThanTwoSegmentsEvictsTheClosedOne)
{
    // About 6 MiB left on the card: each segment fills it, and the next one only gets
    // room once the closed one is evicted (not spared as if still being written, which
    // kept the writer failing on a full card). A fast clock: segments end within a second.
    struct statvfs vfs;
    ASSERT_EQ(statvfs("/mnt/sdcard", &vfs), 0);
    long long fill = (long long)vfs.f_bavail * (long long)vfs.f_frsize - 6 * 1048576LL;
    ASSERT_GT(fill, 0);
    ASSERT_EQ(tk_sh("head -c " + std::to_string(fill) + " /dev/zero > /mnt/sdcard/filler"), 0);
    stage_child_t c = stage_start(
        [] {
            static const ag_clock_ops_t segment_clock = {
                jump_mono_ms, real_boot_ms, [] { return (time_t)(time(nullptr) + clock_offset_ms / 1000); },
                fast_sleep_ms};
            ag_clock_override(&segment_clock);
            sd_note_recordings(); // the monitor's pass before the stage
            mock_rec_start();
            bool third = child_logged("mock_rec: new segment[2] ");
            mock_rec_stop();
            return third ? 0 : -1;
        },
        true);
    stage_outcome_t out;
    ASSERT_TRUE(stage_finish(c, &out, 4 * TK_WAIT_MS));
    unlink("/mnt/sdcard/filler");
    EXPECT_EQ(out.rc, 0);
    std::string log = child_log();
    // Segment 1 had room: it wrote after its start, once the closed segment 0 was gone.
    size_t second = log.find("mock_rec: new segment[1] ");
    ASSERT_NE(second, std::string::npos);
    size_t third = log.find("mock_rec: new segment[2] ");
    EXPECT_NE(log.find("mock_rec: proactive evict deleted 1 file(s)", second), std::string::npos);
    std::string first_name = log.substr(log.find("first segment=") + 14);
    first_name = first_name.substr(0, first_name.find('\n'));
    EXPECT_LT(log.find("sd: evict oldest " + first_name + " ", second), third) << first_name;
    auto total_at = [&](size_t at) {
        size_t p = log.find("total_written=", at);
        return p == std::string::npos ? -1.0 : atof(log.c_str() + p + 14);
    };
    EXPECT_GE(total_at(third) - total_at(second), 2.0) << "MB written in segment 1";
    fresh_video_dir();
}

// ---- FPV stage --------------------------------------------------------------------------

class SoakFpv : public ::testing::Test {
  protected:
    static pid_t sim, devctl, keyboard;
    pid_t recorder = -1;

    static void start_devctl()
    {
        size_t mark = tk_read_file("/var/log/messages").size();
        devctl = tk_start({"vq_devctl", "-d", "/dev/ttyS5"}, "/var/log/vq_devctl.out");
        ASSERT_TRUE(tk_wait_text("/var/log/messages", "server listening on /tmp/vq_devctl.sock", TK_WAIT_MS, mark));
    }
    static void SetUpTestSuite()
    {
        sim = tk_start({"k4x7_sim"}, "/var/log/k4x7_sim.out");
        ASSERT_TRUE(tk_wait_path("/dev/ttyS5"));
        ASSERT_TRUE(tk_wait_path("/board/.frame/link.sock"));
        start_devctl();
        keyboard = tk_start({"vq_keyboard"}, "/var/log/vq_keyboard.out");
        ASSERT_TRUE(tk_wait_path("/tmp/vq_keyboard.sock"));
        // The run state of a soak run: the recorder leaves its link check off.
        ASSERT_EQ(tk_write_file(AG_RUNSTATE_PATH, "testing\n"), 0);
    }
    static void TearDownTestSuite()
    {
        for (pid_t p : {keyboard, devctl, sim})
            if (p > 0)
                tk_stop(p);
    }
    void SetUp() override
    {
        fresh_video_dir();
        tk_write_file("/dev/video1", "1\n");
        ASSERT_EQ(tk_write_file(SETTINGS, "{\n  \"channel\": 0,\n  \"record_codec\": 0,\n  \"duration\": 0,\n"
                                          "  \"auto_record\": false,\n  \"brightness\": 70\n}\n"),
                  0);
        tk_write_file("/sys/class/backlight/backlight_left/brightness", "70\n");
    }
    void TearDown() override
    {
        if (recorder > 0)
            tk_stop(recorder);
        tk_sh("killall vq_rec_daemon 2>/dev/null; sleep 0.5; killall -KILL vq_rec_daemon 2>/dev/null");
        tk_sh("killall -CONT vq_rgbled 2>/dev/null");
    }
    void start_recorder()
    {
        unlink("/userdata/rec_debug.log");
        recorder = tk_start({"vq_rec_daemon"}, "/var/log/vq_rec_daemon.out");
        ASSERT_TRUE(tk_wait_text("/userdata/rec_debug.log", "entering main loop", 3 * TK_WAIT_MS));
    }
};
pid_t SoakFpv::sim = -1, SoakFpv::devctl = -1, SoakFpv::keyboard = -1;

TEST_F(SoakFpv, RecordsSwitchesTheInputAndStopsTheRecorder)
{
    // No recorder runs: the stage starts it by name.
    stage_child_t c = stage_start([] { return scn_run_fpv(12); });
    stage_outcome_t out;
    ASSERT_TRUE(stage_finish(c, &out, 8 * TK_WAIT_MS));
    EXPECT_EQ(out.rc, 0);
    EXPECT_EQ(out.failed, 0);
    EXPECT_EQ(out.stage, AG_STAGE_FPV);
    EXPECT_EQ(out.stage_result[AG_STAGE_FPV], AG_RESULT_PASS);
    EXPECT_EQ(out.page, AG_PAGE_RUN);
    std::string log = child_log();
    for (const char *line : {"recorder: vq_rec_daemon not running, trying to spawn", "recorder: forced auto_record=true",
                             "recorder: recording confirmed (mtime updated)", "input_switch: video_input -> 1 (SoC)",
                             "input_switch: video_input -> 0 (FPV)", "recorder: forced auto_record=false",
                             "recorder: SIGUSR2 sent → stop", "scn_fpv: leave rc=0"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_LT(log.find("video_input -> 1 (SoC)"), log.find("video_input -> 0 (FPV)", log.find("video_input -> 1 (SoC)")));
    // Recording stopped for good: auto_record off first, then SIGUSR2.
    EXPECT_EQ(tk_read_file(SETTINGS), "{\n  \"record_codec\": 0,\n  \"duration\": 0,\n  \"auto_record\": false\n}\n");
    EXPECT_TRUE(tk_wait_text("/userdata/rec_debug.log", "KWS stop command"));
    EXPECT_TRUE(tk_wait_path("/tmp/recording_active", false));
    EXPECT_NE(newest_video_mtime(), 0);
}

TEST_F(SoakFpv, RecorderStartedHereIsGoneOnceItDies)
{
    // The stage's own recorder, once killed, must not linger as a zombie that still
    // counts as running.
    stage_child_t c = stage_start([] {
        if (biz_recorder_ensure_running() != 0 || !recorder_confirmed())
            return -2;
        printf("test: recorder confirmed\n");
        fflush(stdout);
        for (int i = 0; i < 600 && recorder_running(); i++)
            usleep(50 * 1000);
        return recorder_running();
    });
    ASSERT_TRUE(child_logged("recorder: vq_rec_daemon not running, trying to spawn"));
    ASSERT_TRUE(child_logged("test: recorder confirmed"));
    ASSERT_EQ(tk_sh("killall -KILL vq_rec_daemon"), 0);
    stage_outcome_t out;
    ASSERT_TRUE(stage_finish(c, &out, 3 * TK_WAIT_MS));
    EXPECT_EQ(out.rc, 0);
}

TEST_F(SoakFpv, NoVideoSignalIsARecordStall)
{
    tk_write_file("/dev/video1", "0\n");
    start_recorder();
    stage_child_t c = stage_start([] { return scn_run_fpv(3600); }, false, true);
    stage_outcome_t out;
    ASSERT_TRUE(stage_finish(c, &out, 4 * TK_WAIT_MS));
    EXPECT_EQ(out.rc, -1);
    EXPECT_EQ(out.failed, 1);
    EXPECT_EQ(out.fail_src, AG_SRC_REC_STALL);
    EXPECT_EQ(out.fail_stage, AG_STAGE_FPV);
    EXPECT_STREQ(out.fail_detail, "Record not started: no MIPI video signal within 60s");
    std::string log = child_log();
    EXPECT_NE(log.find("recorder: SIGUSR1 sent (attempt 12/12)"), std::string::npos);
    EXPECT_NE(log.find("recorder: recording did not start after 12 attempts (MIPI signal may not be present)"),
              std::string::npos);
    EXPECT_EQ(newest_video_mtime(), 0);
    // The recorder is left to record nothing when video comes later.
    EXPECT_EQ(tk_read_file(SETTINGS), "{\n  \"record_codec\": 0,\n  \"duration\": 0,\n  \"auto_record\": false\n}\n");
    EXPECT_NE(log.find("recorder: SIGUSR2 sent → stop"), std::string::npos);
    EXPECT_LT(log.find("recorder: forced auto_record=false"), log.find("scn_fpv: leave rc=-1"));
}

TEST_F(SoakFpv, LateModuleResetsTheStartAndAStopIsNoFailure)
{
    start_recorder();
    tk_stop(devctl);
    devctl = -1;
    stage_child_t c = stage_start([] { return scn_run_fpv(3600); });
    ASSERT_TRUE(child_logged("scn_fpv: K4X7 → 未检测到，继续等待"));
    time_t plugged = time(nullptr);
    start_devctl();
    ASSERT_TRUE(child_logged("scn_fpv: K4X7 → 已在线，开始测试"));
    // The recorder's first file (software encoding here) confirms the start.
    ASSERT_TRUE(child_logged("scn_fpv: [7] entering wait_for_stage_with_input_switch", 6 * TK_WAIT_MS));
    kill(c.pid, SIGTERM);
    stage_outcome_t out;
    ASSERT_TRUE(stage_finish(c, &out, 2 * TK_WAIT_MS));
    EXPECT_EQ(out.rc, -1);
    EXPECT_EQ(out.failed, 0);
    EXPECT_EQ(out.stage_result[AG_STAGE_FPV], AG_RESULT_PENDING);
    EXPECT_GE(out.start_time, plugged);
    EXPECT_EQ(out.page, AG_PAGE_RUN);
    EXPECT_STREQ(out.message, "Please insert FPV module | Remove USB debug cable, then insert K4X7");
    std::string log = child_log();
    EXPECT_EQ(log.find("K4X7 → 未检测到"), log.rfind("K4X7 → 未检测到")); // logged once, not every second
    EXPECT_NE(log.find("recorder: SIGUSR2 sent → stop"), std::string::npos);
}

// ---- DP stage ---------------------------------------------------------------------------

TEST(SoakDp, DryRunRecordsWithTheMockWhileTheOutputIsEnabled)
{
    fresh_video_dir();
    const char *enabled = "/sys/class/drm/card0-DP-1/enabled";
    ASSERT_EQ(tk_write_file(enabled, "0"), 0);
    stage_child_t c = stage_start([] { return scn_run_dp_cast(3600); }, true);
    ASSERT_TRUE(child_logged("mock_rec: started (~4 MB/s, segment every 120s)"));
    EXPECT_EQ(tk_read_file(enabled), "1");
    EXPECT_NE(child_log().find("dp: sysfs enable=1 rc=1"), std::string::npos);
    kill(c.pid, SIGUSR1); // the stage's hour is over
    stage_outcome_t out;
    ASSERT_TRUE(stage_finish(c, &out, 2 * TK_WAIT_MS));
    EXPECT_EQ(out.rc, 0);
    EXPECT_EQ(out.stage, AG_STAGE_DP);
    EXPECT_EQ(out.stage_result[AG_STAGE_DP], AG_RESULT_PASS);
    EXPECT_EQ(tk_read_file(enabled), "0");
    std::string log = child_log();
    EXPECT_NE(log.find("mock_rec: stopped"), std::string::npos);
    EXPECT_LT(log.find("mock_rec: stopped"), log.find("dp: sysfs enable=0 rc=1"));
    EXPECT_NE(log.find("scn_dp_cast: switch FPGA video_input -> 1 (SoC)"), std::string::npos);
}
