// The boot clean-up of the card's video folder on fixture files: orphans, FAT-
// damaged names, files without "moov" (also beyond the 32nd box), 64-bit boxes,
// folders named like recordings, recordings cut inside a fragment, and the limit
// of 50 files examined. Each run is a child process: the clean-up
// runs once per process.
#include "rec_mux.h"
#include "rec_pipe.h"
#include "rec_test_util.h"
#include "rkmuxer.h"
#include "testkit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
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

// A recording of the frames through the muxer at path, as the recorder writes it.
int record(const char *path, const std::vector<rec_test_frame> &frames)
{
    rkmuxer_video_param_t vp;
    memset(&vp, 0, sizeof vp);
    strcpy(vp.format, "NV12");
    strcpy(vp.codec, "H.264");
    vp.width = 640;
    vp.height = 360;
    vp.bit_rate = 4000000;
    vp.frame_rate_num = 60;
    vp.frame_rate_den = 1;
    vp.annexb = 1;
    if (rkmuxer_init(0, nullptr, path, &vp, nullptr))
        return -1;
    for (size_t i = 0; i < frames.size(); i++)
        if (rkmuxer_write_video_frame(0, frames[i].data.data(), (uint32_t)frames[i].data.size(),
                                      (int64_t)i * 1000000 / 60, frames[i].key))
            return -1;
    return rkmuxer_deinit(0);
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

// A recording cut inside a fragment (a kill, a power cut or a full card between two
// writes) is cut back to its whole fragments at start-up: ffprobe opens it and
// finds every frame of those fragments and no more.
TEST_F(RecCleanup, CutsARecordingBackToItsWholeFragments)
{
    const std::vector<rec_test_frame> frames = rec_test_encode(REC_CODEC_H264, 640, 360, 150);
    ASSERT_EQ(frames.size(), 150u);
    ASSERT_EQ(record("/tmp/whole.mp4", frames), 0);
    const std::string whole = tk_read_file("/tmp/whole.mp4");
    std::vector<tk_mp4_box_t> moofs;
    size_t index_at = 0; // where the fragment index begins
    for (const tk_mp4_box_t &b : tk_mp4_top_boxes(whole)) {
        if (b.type == "moof")
            moofs.push_back(b);
        if (b.type == "mfra")
            index_at = b.at;
    }
    ASSERT_EQ(moofs.size(), 5u); // a fragment every 30 frames
    ASSERT_GT(index_at, 0u);
    const tk_mp4_box_t &m = moofs[3];
    const size_t mdat_at = m.at + m.size;
    ASSERT_GT(m.at, (size_t)65536);
    ASSERT_GT(moofs[1].at, moofs[0].at + 65536 + 100);
    const struct {
        const char *name;
        size_t cut, kept;
        int packets; // 0: nothing whole is left, the file is removed
    } cuts[] = {
        {"260101_1200_001.mp4", m.at + 1, m.at, 90}, // inside the fourth fragment's header
        {"260101_1200_002.mp4", m.at + 7, m.at, 90},
        {"260101_1200_003.mp4", m.at + m.size / 2, m.at, 90},
        {"260101_1200_004.mp4", mdat_at - 1, m.at, 90},
        {"260101_1200_005.mp4", mdat_at + 5, m.at, 90},     // inside its media data's header
        {"260101_1200_006.mp4", mdat_at + 20000, m.at, 90}, // inside its media data (a full card)
        {"260101_1200_007.mp4", whole.size() - 1, index_at, 150}, // one byte short of the last box
        {"260101_1200_008.mp4", whole.size(), whole.size(), 150},
        {"260101_1200_009.mp4", moofs[0].at + 65536 + 100, moofs[0].at, 0}, // in the first fragment
    };
    for (const auto &c : cuts)
        put(c.name, whole.substr(0, c.cut));

    EXPECT_EQ(run_cleanup_child(), 0);
    const std::string log = rec_test_log();
    for (const auto &c : cuts) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string(REC_VIDEO_DIR "/") + c.name;
        const bool cut = c.kept < c.cut;
        EXPECT_EQ(log.find("cleanup: truncating torn recording " + path + " (size=" + std::to_string(c.cut) +
                           ", kept=" + std::to_string(c.kept) + ")\n") != std::string::npos,
                  cut)
            << log;
        if (!c.packets) {
            EXPECT_NE(log.find("cleanup: removing orphan " + path + " (" + std::to_string(c.kept) + " bytes)\n"),
                      std::string::npos)
                << log;
            EXPECT_NE(access(path.c_str(), F_OK), 0);
            continue;
        }
        const std::string kept = tk_read_file(path);
        EXPECT_EQ(kept.size(), c.kept);
        EXPECT_TRUE(kept == whole.substr(0, kept.size())); // the head of the recording, as it was
        std::string out;
        EXPECT_EQ(tk_sh("ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                        "stream=nb_read_packets:format=duration -of csv=p=0 " +
                            path + " 2>&1",
                        &out),
                  0);
        char expected[64];
        snprintf(expected, sizeof expected, "%d\n%.6f\n", c.packets, c.packets / 60.0);
        EXPECT_EQ(out, expected);
    }
    EXPECT_NE(log.find("cleanup: scanned 9 files, removed 1 orphans\n"), std::string::npos) << log;
}

TEST_F(RecCleanup, NothingHappensWithoutTheFolder)
{
    ASSERT_EQ(rmdir(REC_VIDEO_DIR), 0);
    EXPECT_EQ(run_cleanup_child(), 0);
    EXPECT_EQ(rec_test_log().find("cleanup:"), std::string::npos);
}
