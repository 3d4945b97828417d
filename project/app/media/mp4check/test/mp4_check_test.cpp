// The MP4 box walk on files written by hand: 32- and 64-bit sizes, a moov past
// 2 GiB, the 32-box limit, and every way the walk ends without success.
#include "mp4_check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>

namespace {
std::string be(uint64_t v, int n)
{
    std::string s;
    for (int i = n - 1; i >= 0; i--)
        s += (char)(v >> (8 * i) & 0xFF);
    return s;
}
std::string box(const char *type, uint32_t size)
{
    std::string b = be(size, 4) + type;
    if (size >= 8)
        b.resize(size, '\0');
    return b;
}
std::string box64(const char *type, uint64_t size)
{
    return be(1, 4) + type + be(size, 8);
}

class Mp4Walk : public ::testing::Test {
  protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/mp4_check.XXXXXX";
        fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        path = tmpl;
    }
    void TearDown() override
    {
        close(fd);
        unlink(path.c_str());
    }
    // The file: head at 0, tail (if any) at offset at.
    int walk(const std::string &head, int want, uint64_t at = 0, const std::string &tail = "")
    {
        EXPECT_EQ(ftruncate(fd, 0), 0);
        EXPECT_EQ(pwrite(fd, head.data(), head.size(), 0), (ssize_t)head.size());
        if (!tail.empty()) {
            EXPECT_EQ(pwrite(fd, tail.data(), tail.size(), (off_t)at), (ssize_t)tail.size());
        }
        return mp4_walk_fd(fd, want);
    }
    int fd = -1;
    std::string path;
};
}

TEST_F(Mp4Walk, FindsTopLevelBoxes)
{
    const std::string ftyp = box("ftyp", 24), moov = box("moov", 100), mdat = box("mdat", 5000);
    struct row {
        std::string bytes;
        int want, found;
    } rows[] = {
        {ftyp + moov + mdat, MP4_BOX_MOOV, MP4_BOX_FTYP | MP4_BOX_MOOV},
        {ftyp + mdat + moov, MP4_BOX_FTYP | MP4_BOX_MOOV, MP4_BOX_FTYP | MP4_BOX_MOOV},
        {ftyp + mdat, MP4_BOX_MOOV, MP4_BOX_FTYP},                  // no moov: ends at the file's end
        {mdat + moov, MP4_BOX_FTYP | MP4_BOX_MOOV, MP4_BOX_MOOV},   // the player also needs ftyp
        {ftyp + box("free", 0) + moov, MP4_BOX_MOOV, MP4_BOX_FTYP}, // size 0 ends the walk
        {ftyp + moov.substr(0, 6), MP4_BOX_MOOV, MP4_BOX_FTYP},     // short header
        {ftyp + be(1, 4) + "mdat" + be(16, 4), MP4_BOX_MOOV, MP4_BOX_FTYP}, // short 64-bit size
        {ftyp + box64("mdat", 1ULL << 63) + moov, MP4_BOX_MOOV, MP4_BOX_FTYP}, // size out of range
        {ftyp + box64("mdat", 0) + moov, MP4_BOX_MOOV, MP4_BOX_FTYP},
        {ftyp + box64("mdat", 5016) + std::string(5000, '\0') + moov, MP4_BOX_MOOV, MP4_BOX_FTYP | MP4_BOX_MOOV},
        {"", MP4_BOX_MOOV, 0},
    };
    int i = 0;
    for (const row &r : rows)
        EXPECT_EQ(walk(r.bytes, r.want), r.found) << "row " << i++;
}

TEST_F(Mp4Walk, MoovMustBeWithinThirtyTwoBoxes)
{
    std::string file = box("ftyp", 24);
    for (int i = 0; i < 30; i++)
        file += box("free", 16);
    EXPECT_EQ(walk(file + box("moov", 8), MP4_BOX_MOOV), MP4_BOX_FTYP | MP4_BOX_MOOV); // the 32nd
    EXPECT_EQ(walk(file + box("free", 16) + box("moov", 8), MP4_BOX_MOOV), MP4_BOX_FTYP); // the 33rd
}

TEST_F(Mp4Walk, RecordingsOfTwoGibibytesAndMoreAreAccepted)
{
    // A 64-bit mdat box of 2 GiB or 5 GiB, then moov past it (sparse files).
    for (uint64_t size : {1ULL << 31, 5ULL << 30}) {
        std::string head = box("ftyp", 24) + box64("mdat", size);
        EXPECT_EQ(walk(head, MP4_BOX_MOOV, 24 + size, box("moov", 8)), MP4_BOX_FTYP | MP4_BOX_MOOV) << size;
    }
    // A 32-bit size above 2^31 moves a 64-bit offset on as well.
    std::string head = box("ftyp", 24) + be(0x90000000u, 4) + "mdat";
    EXPECT_EQ(walk(head, MP4_BOX_MOOV, 24 + 0x90000000ULL, box("moov", 8)), MP4_BOX_FTYP | MP4_BOX_MOOV);
}

// The length kept of a recording cut while it was written: whole fragments only.
TEST_F(Mp4Walk, KeptLengthEndsAfterTheLastWholeFragment)
{
    const std::string ftyp = box("ftyp", 24), moov = box("moov", 100), moof = box("moof", 60),
                      mdat = box("mdat", 400), free = box("free", 16);
    const std::string head = ftyp + moov, one = head + moof + mdat, two = one + moof + mdat;
    // The fragment index: "mfra" of 40 bytes whose "mfro" names that size.
    const std::string mfra = be(40, 4) + "mfra" + std::string(16, '\0') + be(16, 4) + "mfro" + be(0, 4) + be(40, 4);
    const std::string finished = two + mfra;
    struct row {
        std::string bytes;
        int64_t kept;
    } rows[] = {
        {finished, (int64_t)finished.size()},
        {finished.substr(0, finished.size() - 1), (int64_t)two.size()}, // the index torn
        {two, (int64_t)two.size()},
        {two + moof.substr(0, 7), (int64_t)two.size()},  // inside a fragment header's size and type
        {two + moof.substr(0, 8), (int64_t)two.size()},
        {two + moof.substr(0, 59), (int64_t)two.size()}, // one byte short of the header
        {two + moof, (int64_t)two.size()},               // a header without its media data
        {two + moof + mdat.substr(0, 4), (int64_t)two.size()},
        {two + moof + mdat.substr(0, 399), (int64_t)two.size()},
        {head + moof.substr(0, 30), (int64_t)head.size()}, // the first fragment torn
        {head + moof.substr(0, 5), (int64_t)head.size()},
        {one + be(1, 4) + "mdat" + be(0, 4), (int64_t)one.size()},       // a torn 64-bit size
        {one + moof + be(1, 4) + "mdat" + be(1000, 8), (int64_t)one.size()}, // a 64-bit box torn
        {one + moof + be(0, 4) + "mdat" + "xyz", (int64_t)(one.size() + 60 + 11)}, // size 0: to the end
        {head + box("mdat", 400).substr(0, 100), (int64_t)head.size() + 100}, // no fragments: kept whole
        {head + box("mdat", 400) + "abc", (int64_t)head.size() + 400},        // but for a torn header
        {one + be(4, 4) + "free" + moof + mdat, (int64_t)(one.size() + 8 + 460)}, // no box walk: whole
        {one + free + moof.substr(0, 20), (int64_t)(one.size() + 16)},
        {"", 0},
    };
    int i = 0;
    for (const row &r : rows) {
        walk(r.bytes, 0); // writes the file
        EXPECT_EQ(mp4_kept_length_fd(fd), r.kept) << "row " << i;
        i++;
    }
    EXPECT_EQ(mp4_kept_length_fd(-1), -1);
}

TEST(Mp4Check, PathAndName)
{
    EXPECT_EQ(mp4_walk_path("/nonexistent/x.mp4", MP4_BOX_MOOV), -1);
    EXPECT_EQ(mp4_name_ok("260304_0506_001.mp4"), 1);
    EXPECT_EQ(mp4_name_ok("260304~1.MP4"), 0);
}
