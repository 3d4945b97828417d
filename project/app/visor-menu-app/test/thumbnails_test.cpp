// The thumbnail worker on the board with the real thumb_maker and clips made by the
// recorder's encoder and muxer: cache file names and sizes, a stale file replaced, no
// thumb_maker while /tmp/recording_active exists, a file still growing skipped, a
// failing clip, a hung thumb_maker killed and reaped on stop; the display slots, and a
// recording whose run failed offered again only after the list changed.
#include "menu_display.h"
#include "testkit.h"
#include "thumb_clip.h"
#include "thumbnails.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#define VIDEOS "/mnt/sdcard/video"
#define OUT "/tmp/menu_thumbs.out"

static off_t size_of(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Waits (bounded) for cond.
template <typename F> static bool wait_for(F cond)
{
    for (int waited = 0; waited < TK_WAIT_MS; waited += 20) {
        if (cond())
            return true;
        usleep(20 * 1000);
    }
    return cond();
}

static std::string clip(const char *name, int frames = 20)
{
    std::string path = std::string(VIDEOS "/") + name;
    thumb_clip_t c;
    c.frames = frames;
    EXPECT_EQ(thumb_clip_write(path, c), 0) << path;
    return path;
}

class Thumbs : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(freopen(OUT, "a", stdout));
        setvbuf(stdout, nullptr, _IOLBF, 0);
        mkdir(VIDEOS, 0755);
    }
    void SetUp() override
    {
        tk_sh("rm -rf " THUMB_DIR " " VIDEOS "/*; rm -f " THUMB_RECORDING_MARKER);
        mark = size_of(OUT);
    }
    void TearDown() override
    {
        thumb_worker_stop();
        // The test's standard output is the module's log: show it with a failure.
        if (HasFailure())
            fprintf(stderr, "--- log ---\n%s", tk_read_file(OUT).substr((size_t)mark).c_str());
    }
    off_t mark = 0;
    bool logged(const std::string &text) { return tk_wait_text(OUT, text, TK_WAIT_MS, (size_t)mark); }
};

TEST_F(Thumbs, WorkerMakesCacheFilesNamedByTheFileName)
{
    std::string a = clip("260101_1200_001.mp4"), b = clip("260101_1203_002.mp4"), c = clip("260101_1206_003.mp4");
    thumb_worker_start();
    struct stat st;
    ASSERT_EQ(stat(THUMB_DIR, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_TRUE(logged("[TV] worker started\n"));

    // Stale files of 82943 and 82945 bytes are removed and made anew.
    std::string stale = thumb_cache_path(thumb_key("260101_1203_002.mp4"));
    std::string long_one = thumb_cache_path(thumb_key("260101_1206_003.mp4"));
    ASSERT_EQ(tk_write_file(stale, std::string(THUMB_BYTES - 1, 'x')), 0);
    ASSERT_EQ(tk_write_file(long_one, std::string(THUMB_BYTES + 1, 'x')), 0);
    EXPECT_FALSE(thumb_request(a.c_str(), thumb_key("260101_1200_001.mp4")));
    EXPECT_FALSE(thumb_request(b.c_str(), thumb_key("260101_1203_002.mp4")));
    EXPECT_FALSE(thumb_request(c.c_str(), thumb_key("260101_1206_003.mp4")));
    EXPECT_TRUE(logged("[TV] stale cache removed: " + stale + "\n"));
    EXPECT_TRUE(logged("[TV] stale cache removed: " + long_one + "\n"));
    std::string first = THUMB_DIR "/9b46663dcd9f7f6c.bgra";
    EXPECT_TRUE(wait_for([&] {
        return size_of(first) == THUMB_BYTES && size_of(stale) == THUMB_BYTES && size_of(long_one) == THUMB_BYTES;
    }));
    EXPECT_TRUE(thumb_request(a.c_str(), "9b46663dcd9f7f6c"));
    // The first result is judged when the worker next finds its thumb_maker ended.
    EXPECT_TRUE(logged("[TV] thumb_maker ok: " + first + "\n"));
    std::string px = tk_read_file(first);
    ASSERT_EQ(px.size(), (size_t)THUMB_BYTES);
    EXPECT_EQ((uint8_t)px[3], 0xFF);
}

TEST_F(Thumbs, NothingRunsWhileRecording)
{
    std::string a = clip("260101_1300_001.mp4");
    ASSERT_EQ(tk_write_file(THUMB_RECORDING_MARKER, ""), 0);
    thumb_worker_start();
    std::string key = thumb_key("260101_1300_001.mp4");
    thumb_enqueue(a.c_str(), key);
    // The job goes back to the queue on every look at the marker.
    usleep(1500 * 1000);
    EXPECT_EQ(thumb_worker_child(), 0);
    EXPECT_EQ(size_of(thumb_cache_path(key)), -1);
    EXPECT_TRUE(wait_for([] { return thumb_queue_jobs() == 1; }));
    unlink(THUMB_RECORDING_MARKER);
    EXPECT_TRUE(wait_for([&] { return thumb_cache_valid(key); }));
}

TEST_F(Thumbs, GrowingFileIsSkippedAndBadClipLeavesNoFile)
{
    std::string grow = VIDEOS "/260101_1400_001.mp4";
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        int fd = open(grow.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        while (writing && fd >= 0) {
            (void)!write(fd, "0123456789", 10);
            usleep(2000);
        }
        close(fd);
    });
    ASSERT_TRUE(wait_for([&] { return size_of(grow) > 0; }));
    thumb_worker_start();
    thumb_enqueue(grow.c_str(), thumb_key("260101_1400_001.mp4"));
    EXPECT_TRUE(logged("[TV] skip (still writing): " + grow + "\n"));
    writing = false;
    writer.join();

    // Now stable but not a clip: thumb_maker fails and its output is deleted.
    std::string key = thumb_key("260101_1400_001.mp4");
    thumb_enqueue(grow.c_str(), key);
    EXPECT_TRUE(wait_for([&] { return thumb_worker_child() != 0; }));
    std::string good = clip("260101_1401_002.mp4");
    thumb_enqueue(good.c_str(), thumb_key("260101_1401_002.mp4"));
    EXPECT_TRUE(logged("[TV] thumb_maker failed (exit="));
    EXPECT_EQ(size_of(thumb_cache_path(key)), -1);
}

TEST_F(Thumbs, StopKillsAHungThumbMakerAndReapsIt)
{
    // thumb_maker blocks opening a FIFO that nobody writes.
    std::string fifo = VIDEOS "/260101_1500_001.mp4";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    thumb_worker_start();
    std::string key = thumb_key("260101_1500_001.mp4");
    thumb_enqueue(fifo.c_str(), key);
    ASSERT_TRUE(wait_for([&] { return thumb_worker_child() != 0; }));
    pid_t pid = thumb_worker_child();
    ASSERT_EQ(kill(pid, 0), 0);
    thumb_worker_stop();
    EXPECT_FALSE(thumb_worker_running());
    EXPECT_EQ(thumb_worker_child(), 0);
    EXPECT_EQ(thumb_queue_jobs(), 0);
    // Reaped: not even a zombie is left.
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_TRUE(logged("[TV] thumb_maker failed (exit=-1)\n"));
    EXPECT_EQ(size_of(thumb_cache_path(key)), -1);
}

// The display slots over a list of three videos, two of them with a cache file.
static std::vector<std::string> list;
static int view_first = 0;
static int view_count() { return (int)list.size(); }
static const char *view_path(int i) { return i >= 0 && i < (int)list.size() ? list[i].c_str() : nullptr; }
static int view_first_visible() { return view_first; }

static int count_of(const std::string &text, const std::string &needle)
{
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        n++;
    return n;
}

// Binds the thumbnail display to view: its image slots on the active screen and the
// list above.
static void bind_view(thumb_view_t *view)
{
    for (auto &img : view->images)
        img = lv_img_create(lv_scr_act());
    view->video_count = view_count;
    view->video_path = view_path;
    view->first_visible = view_first_visible;
    thumb_display_bind(view);
}

// The card changed while the Video tab is shown: the new card has no cache folder. A new
// recording's preview still appears, made by one thumb_maker run, while the display
// timer keeps offering the row until it shows.
TEST_F(Thumbs, PreviewAppearsAfterTheCardChanged)
{
    menu_display_start(1920, 1080);
    list.clear();
    view_first = 0;
    thumb_view_t view{};
    bind_view(&view);
    thumb_worker_start();
    ASSERT_EQ(tk_sh("rm -rf " THUMB_DIR), 0);

    list = {clip("260101_1600_001.mp4")};
    EXPECT_TRUE(wait_for([&] {
        thumb_display_pass();
        return !lv_obj_has_flag(view.images[0], LV_OBJ_FLAG_HIDDEN);
    }));
    // Offers queued before the preview showed find it made.
    EXPECT_TRUE(wait_for([] { return thumb_queue_jobs() == 0; }));
    usleep(500 * 1000);
    thumb_worker_stop(); // judges a run not yet judged
    struct stat st;
    ASSERT_EQ(stat(THUMB_DIR, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    std::string log = tk_read_file(OUT).substr((size_t)mark);
    EXPECT_EQ(count_of(log, "[TV] thumb_maker "), 1) << log;
    EXPECT_EQ(count_of(log, "[TV] thumb_maker ok: " + thumb_cache_path(thumb_key("260101_1600_001.mp4")) + "\n"), 1);
    thumb_display_bind(nullptr);
    menu_display_stop();
}

// Two recordings thumb_maker cannot read: the display timer's passes offer the first
// until its one run has failed, then no more; a second one in the list makes the list
// change, and both are tried once more.
TEST_F(Thumbs, FailedRecordingIsOfferedAgainOnlyAfterTheListChanged)
{
    menu_display_start(1920, 1080);
    std::string bad = VIDEOS "/260101_1700_001.mp4", other = VIDEOS "/260101_1700_002.mp4";
    for (const auto &p : {bad, other})
        ASSERT_EQ(tk_write_file(p, std::string(65536, '\0')), 0);
    list = {bad};
    view_first = 0;
    thumb_view_t view{};
    bind_view(&view);
    thumb_worker_start();
    auto failures = [&] { return count_of(tk_read_file(OUT).substr((size_t)mark), "[TV] thumb_maker failed"); };
    auto passes_until = [&](int n) {
        return wait_for([&] {
            thumb_display_pass();
            return failures() >= n && thumb_queue_jobs() == 0 && thumb_worker_child() == 0;
        });
    };
    EXPECT_TRUE(passes_until(1));
    EXPECT_TRUE(thumb_failed(thumb_key("260101_1700_001.mp4")));
    for (int i = 0; i < 10; i++) {
        thumb_display_pass();
        usleep(100 * 1000);
    }
    EXPECT_EQ(thumb_queue_jobs(), 0);
    EXPECT_EQ(thumb_worker_child(), 0);
    EXPECT_EQ(failures(), 1);

    list = {other, bad};
    EXPECT_TRUE(passes_until(3));
    for (int i = 0; i < 10; i++) {
        thumb_display_pass();
        usleep(100 * 1000);
    }
    EXPECT_EQ(failures(), 3);
    EXPECT_TRUE(thumb_failed(thumb_key("260101_1700_002.mp4")));
    thumb_display_bind(nullptr);
    menu_display_stop();
}

TEST_F(Thumbs, DisplaySlotsShowValidCacheFiles)
{
    menu_display_start(1920, 1080);
    mkdir(THUMB_DIR, 0755);
    list = {VIDEOS "/a.mp4", VIDEOS "/b.mp4", VIDEOS "/c.mp4"};
    for (const auto &p : list)
        ASSERT_EQ(tk_write_file(p, "x"), 0);
    ASSERT_EQ(tk_write_file(thumb_cache_path(thumb_key("a.mp4")), std::string(THUMB_BYTES, '\x11')), 0);
    ASSERT_EQ(tk_write_file(thumb_cache_path(thumb_key("c.mp4")), std::string(THUMB_BYTES, '\x33')), 0);
    thumb_view_t view{};
    bind_view(&view);

    thumb_display_pass();
    auto shown = [&](int j) { return !lv_obj_has_flag(view.images[j], LV_OBJ_FLAG_HIDDEN); };
    EXPECT_TRUE(shown(0));
    EXPECT_FALSE(shown(1));
    EXPECT_TRUE(shown(2));
    EXPECT_FALSE(shown(3));
    EXPECT_EQ(thumb_queue_jobs(), 1); // b, for the worker
    auto *dsc = (const lv_img_dsc_t *)lv_img_get_src(view.images[2]);
    ASSERT_NE(dsc, nullptr);
    EXPECT_EQ(dsc->header.w, 144u);
    EXPECT_EQ(dsc->data_size, (uint32_t)THUMB_BYTES);
    EXPECT_EQ(dsc->data[0], 0x33);

    // Scrolled by two: slot 0 now shows c, its old pixels dropped from the image cache;
    // the rows past the list are hidden.
    uint32_t before = lv_test_img_cache_invalidations();
    view_first = 2;
    thumb_display_pass();
    EXPECT_TRUE(shown(0));
    EXPECT_FALSE(shown(1));
    EXPECT_FALSE(shown(2));
    EXPECT_EQ(((const lv_img_dsc_t *)lv_img_get_src(view.images[0]))->data[0], 0x33);
    EXPECT_GT(lv_test_img_cache_invalidations(), before);

    // A cache file of the wrong size is not shown; no videos hide everything.
    EXPECT_EQ(thumb_display_load(3, "0000000000000000"), nullptr);
    list.clear();
    thumb_display_pass();
    for (int j = 0; j < THUMB_SLOTS; j++)
        EXPECT_FALSE(shown(j));

    // Pause and resume around playback.
    thumb_display_timer_create();
    video_thumbs_pause();
    EXPECT_FALSE(thumb_display_timer_exists());
    video_thumbs_resume();
    EXPECT_TRUE(thumb_display_timer_exists());
    EXPECT_TRUE(thumb_worker_running());
    video_thumbs_pause();
    EXPECT_FALSE(thumb_worker_running());
    thumb_display_bind(nullptr);
    menu_display_stop();
}
