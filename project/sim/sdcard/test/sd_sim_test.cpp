// The SD card slot peer in the board: cards as large as real ones (a sparse image, the
// mounted card's files in memory only as far as written) and the size limits.
#include "testkit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#define IMAGE "/board/dev/mmcblk1"
#define GIB (1024ULL * 1024 * 1024)

class SdSim : public ::testing::Test {
  protected:
    static pid_t peer;
    static void SetUpTestSuite()
    {
        peer = tk_start({"sd_sim"});
        ASSERT_TRUE(tk_wait_path("/board/.frame/sd.sock"));
    }
    static void TearDownTestSuite() { tk_stop(peer); }
    void TearDown() override
    {
        tk_sh("umount /mnt/sdcard 2>/dev/null");
        tk_board("sd remove");
    }
};
pid_t SdSim::peer;

TEST_F(SdSim, CardsAsLargeAsRealOnesReportTheirSpace)
{
    struct {
        const char *mb;
        unsigned long long bytes;
    } cards[] = {{"65536", 64 * GIB}, {"131072", 128 * GIB}};
    for (const auto &c : cards) {
        SCOPED_TRACE(c.mb);
        ASSERT_EQ(tk_board(std::string("sd insert ") + c.mb), std::string("OK inserted ") + c.mb + " MB FAT32");
        struct stat st;
        ASSERT_EQ(stat(IMAGE, &st), 0);
        EXPECT_EQ((unsigned long long)st.st_size, c.bytes);
        EXPECT_LT((unsigned long long)st.st_blocks * 512, 128ULL << 20); // only the FAT is written
        ASSERT_EQ(tk_sh("mount -t vfat /dev/mmcblk1p1 /mnt/sdcard"), 0);
        struct statvfs vfs;
        ASSERT_EQ(statvfs("/mnt/sdcard", &vfs), 0);
        EXPECT_EQ((unsigned long long)vfs.f_blocks * vfs.f_frsize, c.bytes);
        unsigned long long free_before = (unsigned long long)vfs.f_bavail * vfs.f_frsize;
        EXPECT_GT(free_before, c.bytes - GIB);
        ASSERT_EQ(tk_write_file("/mnt/sdcard/rec.mp4", std::string(4 << 20, 'r')), 0);
        ASSERT_EQ(statvfs("/mnt/sdcard", &vfs), 0);
        EXPECT_LE((unsigned long long)vfs.f_bavail * vfs.f_frsize, free_before - (4 << 20));
        ASSERT_EQ(tk_sh("umount /mnt/sdcard"), 0);
        ASSERT_EQ(tk_board("sd remove"), "OK removed");
    }
}

TEST_F(SdSim, SizesOutsideTheLimitsAreRefused)
{
    for (const char *mb : {"32", "131073"}) {
        SCOPED_TRACE(mb);
        EXPECT_EQ(tk_board(std::string("sd insert ") + mb), "ERR card size must be 33..131072 MB");
        EXPECT_FALSE(tk_wait_path(IMAGE, true, 0));
    }
    EXPECT_EQ(tk_board("sd insert 33"), "OK inserted 33 MB FAT32");
}
