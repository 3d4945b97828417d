// The boot clean-up of the card's video folder on fixture files: orphans, FAT-
// damaged names, files without "moov" (also beyond the 32nd box), 64-bit boxes,
// folders named like recordings, and the limit of 50 files examined. Each run is a child process: the clean-up
// runs once per process.
#include "rec_mux.h"
#include "rec_test_util.h"
#include "testkit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
std::string box(const char *type, uint32_t size)
{
    std::string b;
    for (int s = 24; s >= 0; s -= 8)
        b += (char)(size >> s & 0xFF);
    b += type;
    b.resize(size, '\0');
    return b;
}

std::string box64_header(const char *type, uint64_t size)
{
    std::string b("\0\0\0\1", 4);
    b += type;
    for (int s = 56; s >= 0; s -= 8)
        b += (char)(size >> s & 0xFF);
    return b;
}

void put(const std::string &name, const std::string &bytes)
{
    ASSERT_EQ(tk_write_file(std::string(REC_VIDEO_DIR "/") + name, bytes), 0) << name;
}

int run_cleanup_child()
{
    pid_t pid = fork();
    if (pid == 0) {
        mux_boot_cleanup();
        mux_boot_cleanup(); // once per process: the second call does nothing
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

class RecCleanup : public ::testing::Test {
  protected:
    void SetUp() override
    {
        rec_test_log_begin();
        ASSERT_EQ(rec_test_card_insert(300), 0);
        ASSERT_EQ(mkdir(REC_VIDEO_DIR, 0755), 0);
    }
    void TearDown() override { rec_test_card_remove(); }
};
}

TEST_F(RecCleanup, RemovesBrokenRecordingsAndKeepsGoodOnes)
{
    const std::string ftyp = box("ftyp", 24), mdat = box("mdat", 70000), moov = box("moov", 500);
    put("orphan.mp4", std::string(1000, 'x'));
    put("260101_1200~1.mp4", ftyp + moov + mdat);
    put("nomoov.mp4", ftyp + mdat);
    std::string deep = ftyp;
    for (int i = 0; i < 31; i++)
        deep += box("free", 3000);
    put("deep.mp4", deep + moov); // moov is the 33rd box
    std::string shallow = ftyp;
    for (int i = 0; i < 30; i++)
        shallow += box("free", 3000);
    put("shallow.mp4", shallow + moov); // moov is the 32nd box
    put("ok.mp4", ftyp + moov + mdat);
    put("notes.txt", "x");
    put("clip.MP4", "x");
    put("part.mp4.tmp", "x");
    // A recording of 3 GiB: one 64-bit mdat box, then moov (a sparse file).
    const uint64_t big = 3ULL << 30;
    put("big64.mp4", ftyp + box64_header("mdat", big));
    int fd = open(REC_VIDEO_DIR "/big64.mp4", O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, moov.data(), moov.size(), (off_t)(24 + big)), (ssize_t)moov.size());
    close(fd);

    EXPECT_EQ(run_cleanup_child(), 0);
    EXPECT_EQ(rec_test_list(REC_VIDEO_DIR), (std::vector<std::string>{"big64.mp4", "clip.MP4", "notes.txt", "ok.mp4",
                                                                      "part.mp4.tmp", "shallow.mp4"}));
    std::string log = rec_test_log();
    EXPECT_NE(log.find("cleanup: removing orphan /mnt/sdcard/video/orphan.mp4 (1000 bytes)\n"), std::string::npos);
    EXPECT_NE(log.find("cleanup: removing FAT-corrupted file /mnt/sdcard/video/260101_1200~1.mp4 (size=70524)\n"),
              std::string::npos);
    EXPECT_NE(log.find("cleanup: removing corrupt file (no moov) /mnt/sdcard/video/nomoov.mp4 (size=70024)\n"),
              std::string::npos);
    EXPECT_NE(log.find("cleanup: removing corrupt file (no moov) /mnt/sdcard/video/deep.mp4"), std::string::npos);
    EXPECT_NE(log.find("[rec_mux] cleanup: scanned 7 files, removed 4 orphans\n"), std::string::npos);
    EXPECT_EQ(log.find("scanned"), log.rfind("scanned"));
}

TEST_F(RecCleanup, ExaminesAtMostFiftyFiles)
{
    for (int i = 0; i < 60; i++)
        put("o" + std::to_string(i) + ".mp4", "tiny");
    EXPECT_EQ(run_cleanup_child(), 0);
    EXPECT_EQ(rec_test_list(REC_VIDEO_DIR).size(), 10u);
    EXPECT_NE(rec_test_log().find("cleanup: scanned 50 files, removed 50 orphans\n"), std::string::npos);
}

// A folder named like a recording is neither an orphan nor a recording examined:
// no removal tried, no unlink error, at every start.
TEST_F(RecCleanup, LeavesAFolderNamedLikeARecording)
{
    ASSERT_EQ(mkdir(REC_VIDEO_DIR "/260101_1200_001.mp4", 0755), 0);
    put("260101_1200_001.mp4/inside.txt", "x");
    put("orphan.mp4", "tiny");
    for (int start = 0; start < 2; start++) {
        rec_test_log_begin();
        EXPECT_EQ(run_cleanup_child(), 0);
        EXPECT_EQ(rec_test_list(REC_VIDEO_DIR), (std::vector<std::string>{"260101_1200_001.mp4"}));
        EXPECT_EQ(rec_test_list(REC_VIDEO_DIR "/260101_1200_001.mp4"), (std::vector<std::string>{"inside.txt"}));
        const std::string log = rec_test_log();
        EXPECT_EQ(log.find("260101_1200_001.mp4"), std::string::npos) << log;
        EXPECT_EQ(log.find("failed"), std::string::npos) << log;
        if (start == 0)
            EXPECT_NE(log.find("cleanup: scanned 1 files, removed 1 orphans\n"), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("cleanup:"), std::string::npos) << log; // nothing left to examine
    }
}

TEST_F(RecCleanup, NothingHappensWithoutTheFolder)
{
    ASSERT_EQ(rmdir(REC_VIDEO_DIR), 0);
    EXPECT_EQ(run_cleanup_child(), 0);
    EXPECT_EQ(rec_test_log().find("cleanup:"), std::string::npos);
}
