// The recorder's file policy inside the board: arming and the marker, the file at
// the first key frame and its name, segment duration on an injected clock, card
// pulled, low space, statfs and write failures, invalid files removed.
#include "rec_card.h"
#include "rec_clock.h"
#include "rec_mux.h"
#include "rec_pipe.h"
#include "rec_test_util.h"
#include "stub_fail.h"
#include "testkit.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

static struct {
    long long mono_ms;
    time_t wall;
} fake_clock;

static long long fake_mono_ms(void) { return fake_clock.mono_ms; }
static time_t fake_wall(void) { return fake_clock.wall; }
static const rec_clock_t fake_clocks = {fake_mono_ms, fake_wall};

static std::vector<rec_test_frame> big_frames;  // 1920 x 1080 H.264
static std::vector<rec_test_frame> tiny_frames; // 64 x 64 H.264: a few stay under 64 KiB

class RecMux : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        big_frames = rec_test_encode(REC_CODEC_H264, 1920, 1080, 64);
        tiny_frames = rec_test_encode(REC_CODEC_H264, 64, 64, 64);
    }
    void SetUp() override
    {
        ASSERT_EQ(big_frames.size(), 64u);
        ASSERT_EQ(tiny_frames.size(), 64u);
        ASSERT_TRUE(big_frames[0].key && tiny_frames[0].key);
        setenv("TZ", "UTC", 1);
        tzset();
        fake_clock.mono_ms = 1000000;
        fake_clock.wall = 1772600760; // 2026-03-04 05:06:00 UTC
        rec_clock_set(&fake_clocks);
        rec_test_log_begin();
        ASSERT_EQ(rec_test_card_insert(300), 0);
    }
    void TearDown() override
    {
        mux_stop();
        mux_take_sd_lost();
        mux_take_open_failed();
        mux_take_nothing_written();
        stub_fail_set(nullptr);
        rec_card_set_ops(nullptr);
        rec_test_card_remove();
        rec_clock_set(nullptr);
    }
    // Writes n frames of set from index first, 1/60 s apart on the fake clock.
    int write(const std::vector<rec_test_frame> &set, int n, int first = 0)
    {
        int result = 0;
        for (int i = first; i < first + n && result == 0; i++) {
            const rec_test_frame &f = set[(size_t)i % set.size()];
            result = mux_write_frame(f.data.data(), (uint32_t)f.data.size(), (int64_t)i * 16667, f.key);
            fake_clock.mono_ms += 17;
        }
        return result;
    }
    static bool marker() { return access(REC_MARKER, F_OK) == 0; }
    static std::vector<std::string> videos() { return rec_test_list(REC_VIDEO_DIR); }
};

TEST_F(RecMux, StopBeforeFirstKeyFrameLeavesNoFile)
{
    ASSERT_EQ(mux_start(REC_CODEC_H264, 0), 0);
    EXPECT_TRUE(marker());
    EXPECT_EQ(mux_is_armed(), 1);
    const rec_test_frame &p = big_frames[1];
    ASSERT_FALSE(p.key);
    EXPECT_EQ(mux_write_frame(p.data.data(), (uint32_t)p.data.size(), 0, 0), 0);
    EXPECT_EQ(mux_stop(), 0);
    EXPECT_FALSE(marker());
    EXPECT_EQ(mux_is_armed(), 0);
    EXPECT_TRUE(videos().empty());
    EXPECT_NE(rec_test_log().find("[rec_mux] stop: muxer never opened (no keyframe received)\n"), std::string::npos);
}

TEST_F(RecMux, MarkerNeverFollowsAPlantedLink)
{
    const char *victim = "/tmp/rec_marker_victim";
    ASSERT_EQ(tk_write_file(victim, "keep me"), 0);
    unlink(REC_MARKER);
    ASSERT_EQ(symlink(victim, REC_MARKER), 0);
    ASSERT_EQ(mux_start(REC_CODEC_H264, 0), 0);
    struct stat st;
    ASSERT_EQ(lstat(REC_MARKER, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(tk_read_file(victim), "keep me");
    mux_stop();
    unlink(victim);
}

TEST_F(RecMux, NumbersFollowTheLargestInTheSameMinute)
{
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(mux_start(REC_CODEC_H264, 0), 0);
        ASSERT_EQ(write(big_frames, 40), 0);
        EXPECT_EQ(mux_frames(), 40u);
        mux_stop();
    }
    EXPECT_EQ(videos(), (std::vector<std::string>{"260304_0506_001.mp4", "260304_0506_002.mp4"}));
    unlink(REC_VIDEO_DIR "/260304_0506_001.mp4");
    ASSERT_EQ(mux_start(REC_CODEC_H264, 0), 0);
    ASSERT_EQ(write(big_frames, 40), 0);
    mux_stop();
    EXPECT_EQ(videos(), (std::vector<std::string>{"260304_0506_002.mp4", "260304_0506_003.mp4"}));

    rec_test_mp4 mp4 = rec_test_read_mp4(REC_VIDEO_DIR "/260304_0506_003.mp4", false);
    ASSERT_TRUE(mp4.ok);
    EXPECT_EQ(mp4.packets, 40);
    EXPECT_EQ(mp4.keys, (std::vector<int>{0, 30}));
    EXPECT_NE(rec_test_log().find("first keyframe received, file created: /mnt/sdcard/video/260304_0506_003.mp4\n"),
              std::string::npos);
}

TEST_F(RecMux, SmallRecordingIsRemovedAtItsEnd)
{
    ASSERT_EQ(mux_start(REC_CODEC_H264, 0), 0);
    ASSERT_EQ(write(tiny_frames, 5), 0);
    std::vector<std::string> during = videos();
    ASSERT_EQ(during.size(), 1u);
    mux_stop();
    EXPECT_TRUE(videos().empty());
    EXPECT_FALSE(marker());
    EXPECT_NE(rec_test_log().find("remove invalid recording file: /mnt/sdcard/video/" + during[0] + " (frames=5 size="),
              std::string::npos);
}

TEST_F(RecMux, SegmentEndsAtItsDurationOnTheMonotonicClock)
{
    ASSERT_EQ(mux_start(REC_CODEC_H264, 600), 0);
    fake_clock.mono_ms += 5000; // the duration counts from the file, not from arming
    ASSERT_EQ(write(big_frames, 1), 0);
    long long created = fake_clock.mono_ms - 17;
    fake_clock.wall += 86400; // a date change while recording moves nothing
    fake_clock.mono_ms = created + 599000;
    ASSERT_EQ(write(big_frames, 1, 1), 0);
    EXPECT_EQ(mux_is_armed(), 1);
    EXPECT_EQ(mux_elapsed_s(), 599);
    fake_clock.mono_ms = created + 600000;
    ASSERT_EQ(write(big_frames, 1, 2), 0);
    EXPECT_EQ(mux_is_armed(), 0);
    EXPECT_EQ(mux_take_sd_lost(), 0);
    EXPECT_FALSE(marker());
    EXPECT_NE(rec_test_log().find("duration limit reached (600s)\n"), std::string::npos);
    ASSERT_EQ(videos().size(), 1u); // 3 big frames are kept
    EXPECT_EQ(rec_test_read_mp4(std::string(REC_VIDEO_DIR "/") + videos()[0], false).packets, 3);
}

TEST_F(RecMux, PulledCardEndsTheRecordingAndKeepsTheFile)
{
    ASSERT_EQ(mux_start(REC_CODEC_H264, 0), 0);
    ASSERT_EQ(write(tiny_frames, 1), 0);
    rec_test_card_pull_device();
    int n = 1;
    while (mux_is_armed() && n < 61)
        ASSERT_EQ(write(tiny_frames, 1, n++), 0);
    EXPECT_EQ(mux_is_armed(), 0);
    EXPECT_FALSE(marker());
    EXPECT_EQ(mux_take_sd_lost(), 1);
    EXPECT_EQ(mux_take_sd_lost(), 0);
    EXPECT_EQ(mux_last_fault(), MUX_FAULT_CARD_GONE);
    std::string log = rec_test_log();
    EXPECT_NE(log.find("[rec_mux][ERROR] SD card lost during recording, auto-stop\n"), std::string::npos);
    EXPECT_NE(log.find("fsync: SD not alive, skipping\n"), std::string::npos);
    // A small file, but the card's end is not judged: it stays.
    EXPECT_EQ(videos().size(), 1u);
    EXPECT_EQ(log.find("remove invalid recording file"), std::string::npos);
}

TEST_F(RecMux, LowSpaceEndsTheSegmentWithoutBlamingTheCard)
{
    ASSERT_EQ(rec_test_card_fill(150), 0);
    ASSERT_EQ(mux_start(REC_CODEC_H264, 0), 0);
    ASSERT_EQ(write(big_frames, 10), 0);
    ASSERT_EQ(rec_test_card_fill(60), 0); // under 100 MB free now
    int n = 10;
    while (mux_is_armed() && n < 620)
        ASSERT_EQ(write(big_frames, 1, n++), 0);
    EXPECT_EQ(mux_is_armed(), 0);
    EXPECT_EQ(mux_take_sd_lost(), 0);
    EXPECT_FALSE(marker());
    EXPECT_NE(rec_test_log().find("[rec_mux] SD card low ("), std::string::npos);
    std::vector<std::string> names = videos();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(rec_test_read_mp4(std::string(REC_VIDEO_DIR "/") + names[0], false).ok);
}

TEST_F(RecMux, StartIsRefusedWithoutCardOrSpace)
{
    rec_test_card_remove();
    EXPECT_EQ(mux_start(REC_CODEC_H264, 0), -1);
    EXPECT_FALSE(marker());
    EXPECT_EQ(mux_is_armed(), 0);
    EXPECT_NE(rec_test_log().find("[rec_mux][ERROR] SD card not mounted at /mnt/sdcard\n"), std::string::npos);

    // A pulled card whose mount stayed behind is no card either.
    ASSERT_EQ(rec_test_card_insert(300), 0);
    rec_test_card_pull_device();
    rec_test_log_begin();
    EXPECT_EQ(mux_start(REC_CODEC_H264, 0), -1);
    EXPECT_FALSE(marker());
    EXPECT_NE(rec_test_log().find("[rec_mux][ERROR] SD card not mounted at /mnt/sdcard\n"), std::string::npos);
    rec_test_card_remove();

    ASSERT_EQ(rec_test_card_insert(300), 0);
    ASSERT_EQ(rec_test_card_fill(220), 0);
    EXPECT_EQ(mux_start(REC_CODEC_H264, 0), -1);
    EXPECT_NE(rec_test_log().find("MB < 100 MB\n"), std::string::npos);
}

TEST_F(RecMux, SpaceGoneAtTheFirstKeyFrameAborts)
{
    ASSERT_EQ(mux_start(REC_CODEC_H264, 0), 0);
    ASSERT_EQ(rec_test_card_fill(220), 0);
    EXPECT_EQ(write(big_frames, 1), -1);
    EXPECT_EQ(mux_is_armed(), 0);
    EXPECT_EQ(mux_take_sd_lost(), 0);
    EXPECT_FALSE(marker());
    EXPECT_NE(rec_test_log().find("SD space check failed at first keyframe, aborting\n"), std::string::npos);
}

TEST_F(RecMux, MuxerFailuresEndTheRecording)
{
    // The muxer cannot be set up: the partial file goes, the cause is logged and
    // the end is reported as a file that could not be created.
    ASSERT_EQ(stub_fail_set("rkmuxer_init*1"), 0);
    ASSERT_EQ(mux_start(REC_CODEC_H264, 0), 0);
    EXPECT_EQ(write(big_frames, 1), -1);
    EXPECT_EQ(mux_is_armed(), 0);
    EXPECT_FALSE(marker());
    EXPECT_TRUE(videos().empty());
    EXPECT_EQ(mux_take_open_failed(), 1);
    EXPECT_EQ(mux_take_open_failed(), 0);
    EXPECT_EQ(mux_take_sd_lost(), 0);
    std::string log = rec_test_log();
    EXPECT_NE(log.find("rkmuxer_init failed at first keyframe: -1 (Input/output error)\n"), std::string::npos);
    EXPECT_NE(log.find("rkmuxer_init failed, removed partial file: /mnt/sdcard/video/"), std::string::npos);

    // A card turned read-only under its folder: the file's own cause.
    ASSERT_EQ(access(REC_VIDEO_DIR, F_OK), 0); // made by the attempt above
    ASSERT_EQ(mount("tmpfs", REC_SD_MOUNT, "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);
    ASSERT_EQ(mux_start(REC_CODEC_H264, 0), 0);
    EXPECT_EQ(write(big_frames, 1), -1);
    EXPECT_EQ(mux_take_open_failed(), 1);
    EXPECT_EQ(mux_take_sd_lost(), 0);
    EXPECT_NE(rec_test_log().find("rkmuxer_init failed at first keyframe: -1 (Read-only file system)\n"),
              std::string::npos);
    ASSERT_EQ(mount("tmpfs", REC_SD_MOUNT, "tmpfs", MS_REMOUNT, nullptr), 0);

    // A write fails. With frames in a file that plays the file stays and no restart
    // follows; when nothing playable reached the file, the file goes and the end is
    // reported as nothing written, not as a lost card. A file that is gone from the
    // card (its folder removed) is not known to be empty. Each end names what the card
    // showed: there with room (a failed write), full, or gone.
    enum { CARD_THERE, FILE_GONE, CARD_FULL, CARD_PULLED };
    struct {
        const std::vector<rec_test_frame> *set;
        int good; // writes that succeed before the failing one
        int card;
        int sd_lost, nothing_written;
        size_t kept;
        int fault;
    } fails[] = {
        {&big_frames, 0, CARD_THERE, 0, 1, 0, MUX_FAULT_WRITE},
        {&tiny_frames, 5, CARD_THERE, 0, 1, 0, MUX_FAULT_WRITE},
        {&big_frames, 3, CARD_THERE, 1, 0, 1, MUX_FAULT_WRITE},
        {&tiny_frames, 5, FILE_GONE, 1, 0, 0, MUX_FAULT_WRITE},
        {&tiny_frames, 5, CARD_FULL, 0, 1, 0, MUX_FAULT_WRITE}, // an injected failure: no lack of space
        {&tiny_frames, 5, CARD_PULLED, 1, 0, 1, MUX_FAULT_CARD_GONE}, // neither checked nor removed
    };
    for (const auto &f : fails) {
        tk_sh("rm -rf " REC_VIDEO_DIR " /mnt/sdcard/filler.bin");
        const std::string spec = "rkmuxer_write_video_frame@" + std::to_string(f.good) + "*1 card " +
                                 std::to_string(f.card);
        ASSERT_EQ(stub_fail_set(("rkmuxer_write_video_frame@" + std::to_string(f.good) + "*1").c_str()), 0);
        ASSERT_EQ(mux_start(REC_CODEC_H264, 0), 0);
        ASSERT_EQ(write(*f.set, f.good), 0) << spec;
        if (f.card == FILE_GONE)
            tk_sh("rm -rf " REC_VIDEO_DIR);
        if (f.card == CARD_FULL) {
            ASSERT_EQ(rec_test_card_fill_to(0), 0);
        }
        if (f.card == CARD_PULLED)
            rec_test_card_pull_device();
        EXPECT_EQ(write(*f.set, 1, f.good), -1) << spec;
        EXPECT_EQ(mux_is_armed(), 0) << spec;
        EXPECT_EQ(mux_take_sd_lost(), f.sd_lost) << spec;
        EXPECT_EQ(mux_take_nothing_written(), f.nothing_written) << spec;
        EXPECT_EQ(mux_take_open_failed(), 0) << spec;
        EXPECT_EQ(mux_last_fault(), f.fault) << spec;
        EXPECT_FALSE(marker()) << spec;
        EXPECT_EQ(videos().size(), f.kept) << spec;
    }
    EXPECT_NE(rec_test_log().find("rkmuxer_write_video_frame failed: -1, aborting\n"), std::string::npos);
}

// Fails the second statfs of one write: the space check, after the alive test passed.
static int statfs_fails, statfs_calls;
static int failing_space(long long *free_mb, long long *blocks)
{
    if (statfs_fails && ++statfs_calls >= 2)
        return -1;
    *free_mb = 1000;
    *blocks = 1000;
    return 0;
}

TEST_F(RecMux, StatfsFailureWhileWritingIsACardFailure)
{
    static const rec_card_ops_t ops = {rec_card_ops()->mounted, failing_space, rec_card_ops()->present};
    statfs_fails = 0;
    rec_card_set_ops(&ops);
    ASSERT_EQ(mux_start(REC_CODEC_H264, 0), 0);
    ASSERT_EQ(write(big_frames, 1), 0);
    statfs_fails = 1;
    int n = 1;
    while (mux_is_armed() && n < 601) {
        statfs_calls = 0;
        ASSERT_EQ(write(big_frames, 1, n++), 0);
    }
    EXPECT_EQ(mux_is_armed(), 0);
    EXPECT_EQ(mux_take_sd_lost(), 1);
    EXPECT_NE(rec_test_log().find("statfs(/mnt/sdcard) failed, auto-stop\n"), std::string::npos);
}

TEST_F(RecMux, StartWhileArmedEndsTheFirstRecording)
{
    ASSERT_EQ(mux_start(REC_CODEC_H264, 0), 0);
    ASSERT_EQ(write(big_frames, 40), 0);
    ASSERT_EQ(mux_start(REC_CODEC_H265, 0), 0);
    EXPECT_NE(rec_test_log().find("already recording, stop first\n"), std::string::npos);
    EXPECT_TRUE(marker());
    EXPECT_EQ(videos().size(), 1u);
    EXPECT_NE(rec_test_log().find("start recording (codec=H.265, duration=0s) — waiting for first keyframe\n"),
              std::string::npos);
}
