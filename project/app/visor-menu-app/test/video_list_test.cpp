// The Video tab's list on the board's SD card: which names and sizes are listed, the
// order, the 512 limit, names too long for their field, change detection, a missing
// folder, deletion and the clamp of the selected row.
#include <gtest/gtest.h>
#include <string>

#include "nav.h"
#include "shell_fakes.h"
#include "testkit.h"
#include "video_list.h"

class VideoListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        videos_clear();
        nav_init();
        video_list_rescan();
    }
};

TEST_F(VideoListTest, WhichFilesAreListed)
{
    std::string long_ok = std::string(123, 'a') + ".mp4";   // 127 characters: fits
    std::string too_long = std::string(124, 'b') + ".mp4";  // 128 characters: skipped
    struct {
        std::string name;
        long size;
        bool listed;
    } cases[] = {
        {"260101_1200_001.mp4", 65536, true}, {"260101_1200_002.MP4", 1 << 20, true},
        {"260101_1200_003.mP4", 65536, true}, {"260101_1200_004.mp4", 65535, false},
        {"260101_1200_005.mp4x", 65536, false}, {".260101_1200_006.mp4", 65536, false},
        {"x.mov", 65536, false},              {".mp4", 65536, false},
        {"a.mp3", 65536, false},              {long_ok, 65536, true},
        {too_long, 65536, false},
    };
    for (const auto &c : cases)
        video_make(c.name, c.size);
    ASSERT_EQ(0, tk_sh("mkdir " VIDEO_DIR "/dir.mp4"));
    EXPECT_EQ(1, video_list_rescan());
    std::vector<std::string> listed;
    for (int32_t i = 0; i < video_count(); i++)
        listed.push_back(video_name(i));
    EXPECT_EQ((std::vector<std::string>{long_ok, "260101_1200_003.mP4", "260101_1200_002.MP4", "260101_1200_001.mp4"}),
              listed);
    EXPECT_EQ(std::string(VIDEO_DIR "/") + long_ok, video_path(0));
}

TEST_F(VideoListTest, CountsOrderAndLimit)
{
    struct {
        int files;
        int32_t listed, rows;
    } cases[] = {{0, 0, 1}, {1, 1, 1}, {5, 5, 5}, {600, 512, 512}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.files);
        videos_clear();
        videos_make(c.files);
        video_list_rescan();
        ASSERT_EQ(c.listed, video_count());
        EXPECT_EQ(c.rows, nav_get()->row_counts[TAB_VIDEO]);
        for (int32_t i = 1; i < video_count(); i++)
            EXPECT_GT(std::string(video_name(i - 1)), std::string(video_name(i)));
        EXPECT_EQ(nullptr, video_path(c.listed));
        EXPECT_EQ(nullptr, video_path(-1));
    }
}

TEST_F(VideoListTest, ChangeDetection)
{
    videos_make(3);
    EXPECT_EQ(1, video_list_rescan());
    EXPECT_EQ(0, video_list_rescan());
    ASSERT_EQ(0, tk_sh("mv " VIDEO_DIR "/260101_0000_000.mp4 " VIDEO_DIR "/260101_0000_009.mp4"));
    EXPECT_EQ(1, video_list_rescan()); // same count, another name
    EXPECT_EQ(3, video_count());

    ASSERT_EQ(0, tk_sh("rm -rf " VIDEO_DIR));
    testing::internal::CaptureStdout();
    EXPECT_EQ(1, video_list_rescan());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("[VIDEO] cannot open /mnt/sdcard/video\n")) << out;
    EXPECT_NE(std::string::npos, out.find("[VIDEO] list changed: count=0, sub_counts[2]=1\n")) << out;
    EXPECT_EQ(0, video_count());
}

TEST_F(VideoListTest, DeleteAndClamp)
{
    videos_make(3);
    video_list_rescan();
    std::string first = video_path(0);
    EXPECT_EQ(-1, video_delete(3));
    EXPECT_EQ(-1, video_delete(-1));
    EXPECT_EQ(0, video_delete(0));
    EXPECT_FALSE(tk_wait_path(first, true, 0));
    EXPECT_EQ(2, video_count());

    ASSERT_EQ(0, unlink(video_path(1)));
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, video_delete(1)); // already gone
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("[VIDEO] unlink failed: "));
    EXPECT_EQ(2, video_count()); // the list stays as it was

    nav_t *nav = nav_get();
    nav->main = TAB_VIDEO;
    nav->sub = 1;
    video_list_sync();
    EXPECT_EQ(0, nav->sub);
    nav->main = TAB_SYSTEM;
    nav->sub = 5;
    video_list_sync(); // another tab's row stays
    EXPECT_EQ(5, nav->sub);
    ASSERT_EQ(0, tk_sh("rm -f " VIDEO_DIR "/*"));
    nav->main = TAB_VIDEO;
    video_list_sync();
    EXPECT_EQ(0, nav->sub);
}
