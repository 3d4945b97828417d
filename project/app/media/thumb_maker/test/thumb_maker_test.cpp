// thumb_maker inside the board: its argument checks, thumbnails of clips made by
// the recorder's encoder and muxer (H.264 and H.265, dark starts), a corrupt file,
// every failure text of the media calls, the output's failures and a hung decoder.
#include "stub_fail.h"
#include "testkit.h"
#include "thumb_clip.h"
#include "thumb_render.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#define CLIPS "/tmp/clips"

static std::string thumb_run(const std::string &args, int *code, const std::string &env = "")
{
    std::string out;
    *code = tk_sh(env + " thumb_maker " + args + " 2>&1", &out);
    return out;
}

static std::vector<uint8_t> thumb_read(const std::string &path)
{
    std::string s = tk_read_file(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Pixel (x, y) of a w-wide B, G, R, A thumbnail is within tol of the colour of (y, u, v).
static void expect_pixel(const std::vector<uint8_t> &px, int w, int x, int y, int cy, int cu, int cv, int tol = 12)
{
    uint8_t want[4];
    thumb_yuv_to_bgra(cy, cu, cv, want);
    const uint8_t *p = &px[((size_t)y * w + x) * 4];
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(p[i], want[i], tol) << "channel " << i << " at " << x << "," << y;
    EXPECT_EQ(p[3], 0xFF);
}

// Overwrites the payload of every mdat box of the file (one per fragment) with a
// fixed pseudo-random pattern.
static int thumb_corrupt_mdat(const std::string &path)
{
    std::string s = tk_read_file(path);
    size_t pos = 0;
    int found = 0;
    uint32_t x = 0x12345678;
    while (pos + 8 <= s.size()) {
        uint32_t size = ((uint8_t)s[pos] << 24) | ((uint8_t)s[pos + 1] << 16) | ((uint8_t)s[pos + 2] << 8) |
                        (uint8_t)s[pos + 3];
        if (size < 8 || pos + size > s.size())
            return -1;
        if (s.compare(pos + 4, 4, "mdat") == 0) {
            found++;
            for (size_t i = pos + 8; i < pos + size; i++) {
                x = x * 1103515245u + 12345u;
                s[i] = (char)(x >> 23);
            }
        }
        pos += size;
    }
    return found ? tk_write_file(path, s) : -1;
}

class ThumbMaker : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        stub_fail_set(nullptr); // this process takes no failures from the environment
        mkdir(CLIPS, 0755);
        thumb_clip_t plain;
        ASSERT_EQ(thumb_clip_write(CLIPS "/plain.mp4", plain), 0);
        thumb_clip_t h265 = plain;
        h265.h265 = 1;
        h265.y = 90, h265.u = 200, h265.v = 80;
        ASSERT_EQ(thumb_clip_write(CLIPS "/h265.mp4", h265), 0);
        thumb_clip_t dark = plain;
        dark.dark_frames = 12;
        dark.frames = 20;
        ASSERT_EQ(thumb_clip_write(CLIPS "/dark_start.mp4", dark), 0);
        thumb_clip_t all_dark = plain;
        all_dark.dark_frames = 70;
        all_dark.frames = 72;
        all_dark.dark_y = 10;
        ASSERT_EQ(thumb_clip_write(CLIPS "/dark_long.mp4", all_dark), 0);
        // Flat starts just under and at the brightness the frame choice asks for.
        for (int y : {23, 24}) {
            thumb_clip_t edge = plain;
            edge.dark_frames = 6;
            edge.frames = 12;
            edge.dark_y = (uint8_t)y;
            ASSERT_EQ(thumb_clip_write(CLIPS "/dark_" + std::to_string(y) + ".mp4", edge), 0);
        }
        thumb_clip_t corrupt = plain;
        corrupt.width = corrupt.height = 64;
        corrupt.frames = 320;
        ASSERT_EQ(thumb_clip_write(CLIPS "/corrupt.mp4", corrupt), 0);
        ASSERT_EQ(thumb_corrupt_mdat(CLIPS "/corrupt.mp4"), 0);
    }
};

TEST_F(ThumbMaker, ArgumentsAreChecked)
{
    struct {
        const char *args;
        int code;
        const char *text;
    } cases[] = {
        {"", 1, "Usage: thumb_maker <input.mp4> <w> <h> <output.rgb565>\n"},
        {CLIPS "/plain.mp4 144 144", 1, "Usage: "},
        {CLIPS "/plain.mp4 15 144 /tmp/t.bgra", 1, "thumb_maker: invalid thumb size\n"},
        {CLIPS "/plain.mp4 1921 144 /tmp/t.bgra", 1, "thumb_maker: invalid thumb size\n"},
        {CLIPS "/plain.mp4 144 15 /tmp/t.bgra", 1, "thumb_maker: invalid thumb size\n"},
        {CLIPS "/plain.mp4 144 1081 /tmp/t.bgra", 1, "thumb_maker: invalid thumb size\n"},
        {CLIPS "/plain.mp4 14x4 144 /tmp/t.bgra", 1, "thumb_maker: invalid thumb size\n"},
        {CLIPS "/plain.mp4 16 16 /tmp/t.bgra", 0, "thumb_maker: wrote /tmp/t.bgra (16x16, 1024 bytes)\n"},
        {CLIPS "/plain.mp4 1920 1080 /tmp/t.bgra", 0, "(1920x1080, 8294400 bytes)\n"},
        {"/tmp/none.mp4 144 144 /tmp/t.bgra", 1, "thumb_maker: rkdemuxer_init failed\n"},
    };
    for (const auto &c : cases) {
        int code = -1;
        std::string out = thumb_run(c.args, &code);
        EXPECT_EQ(code, c.code) << c.args;
        EXPECT_NE(out.find(c.text), std::string::npos) << c.args << ":\n" << out;
    }
}

TEST_F(ThumbMaker, ThumbnailIsTheCentredSquareInBgra)
{
    // An older, larger file of another mode is replaced.
    ASSERT_EQ(tk_write_file("/tmp/t.bgra", std::string(100000, 'x')), 0);
    chmod("/tmp/t.bgra", 0600);
    int code = -1;
    std::string out = thumb_run(CLIPS "/plain.mp4 144 144 /tmp/t.bgra", &code);
    ASSERT_EQ(code, 0) << out;
    EXPECT_NE(out.find("thumb_maker: src=320x240 codec=H.264\n"), std::string::npos) << out;
    EXPECT_NE(out.find("thumb_maker: frame 320x240 vir=320x240 va="), std::string::npos) << out;
    std::vector<uint8_t> px = thumb_read("/tmp/t.bgra");
    ASSERT_EQ(px.size(), 82944u);
    struct stat st;
    ASSERT_EQ(stat("/tmp/t.bgra", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // The 240 x 240 square from column 40: the centre is the square, the corners the grey.
    expect_pixel(px, 144, 72, 72, 150, 60, 200);
    expect_pixel(px, 144, 0, 0, 60, 128, 128);
    expect_pixel(px, 144, 143, 143, 60, 128, 128);
}

TEST_F(ThumbMaker, H265ClipIsDecoded)
{
    int code = -1;
    std::string out = thumb_run(CLIPS "/h265.mp4 144 144 /tmp/h.bgra", &code);
    ASSERT_EQ(code, 0) << out;
    EXPECT_NE(out.find("codec=H.265\n"), std::string::npos) << out;
    std::vector<uint8_t> px = thumb_read("/tmp/h.bgra");
    ASSERT_EQ(px.size(), 82944u);
    expect_pixel(px, 144, 72, 72, 90, 200, 80);
}

TEST_F(ThumbMaker, DarkStartTakesTheFirstBrightFrameOrTheSixtyFirst)
{
    struct {
        const char *clip;
        int y, u, v, tol; // the thumbnail's centre
    } cases[] = {
        {CLIPS "/dark_start.mp4", 150, 60, 200, 12}, // 12 frames of luma 4 skipped
        {CLIPS "/dark_23.mp4", 150, 60, 200, 12},    // a mean of 23 is still dark
        {CLIPS "/dark_24.mp4", 24, 128, 128, 6},     // the first frame of mean 24 is taken
        {CLIPS "/dark_long.mp4", 10, 128, 128, 6},   // 70 dark frames: packet index 60 is taken untested
    };
    for (const auto &c : cases) {
        int code = -1;
        unlink("/tmp/d.bgra");
        std::string out = thumb_run(std::string(c.clip) + " 144 144 /tmp/d.bgra", &code);
        ASSERT_EQ(code, 0) << c.clip << ":\n" << out;
        std::vector<uint8_t> px = thumb_read("/tmp/d.bgra");
        ASSERT_EQ(px.size(), 82944u) << c.clip;
        SCOPED_TRACE(c.clip);
        expect_pixel(px, 144, 72, 72, c.y, c.u, c.v, c.tol);
    }
    // The untested frame is the dark one throughout.
    expect_pixel(thumb_read("/tmp/d.bgra"), 144, 0, 0, 10, 128, 128, 6);
}

TEST_F(ThumbMaker, CorruptFileDecodesNothing)
{
    int code = -1;
    std::string out = thumb_run(CLIPS "/corrupt.mp4 144 144 /tmp/c.bgra", &code);
    EXPECT_EQ(code, 1);
    EXPECT_NE(out.find("thumb_maker: no frame decoded\n"), std::string::npos) << out;
    EXPECT_FALSE(tk_wait_path("/tmp/c.bgra", true, 0));
    ASSERT_EQ(tk_write_file("/tmp/notmp4.mp4", std::string(70000, '\0')), 0);
    out = thumb_run("/tmp/notmp4.mp4 144 144 /tmp/c.bgra", &code);
    EXPECT_EQ(code, 1);
    EXPECT_NE(out.find("thumb_maker: rkdemuxer_init failed\n"), std::string::npos) << out;
}

TEST_F(ThumbMaker, MediaFailuresEndWithTheirText)
{
    struct {
        const char *fail;
        const char *text;
        const char *clip = CLIPS "/plain.mp4";
    } cases[] = {
        {"RK_MPI_SYS_Init", "thumb_maker: RK_MPI_SYS_Init failed\n"},
        {"rkdemuxer_init", "thumb_maker: rkdemuxer_init failed\n"},
        {"rkdemuxer_get_param", "thumb_maker: rkdemuxer_get_param failed\n"},
        {"RK_MPI_CAL_VDEC_GetPicBufferSize", "thumb_maker: GetPicBufferSize failed\n"},
        {"RK_MPI_VDEC_CreateChn", "thumb_maker: VDEC_CreateChn failed\n"},
        {"RK_MPI_VDEC_StartRecvStream", "thumb_maker: VDEC_StartRecvStream failed\n"},
        {"rkdemuxer_read_packet_start", "thumb_maker: demuxer read_packet_start failed\n"},
        {"RK_MPI_VDEC_GetFrame", "thumb_maker: no frame decoded\n"},
        {"rkdemuxer_read_one_video_packet@5", "thumb_maker: no frame decoded\n", CLIPS "/dark_start.mp4"},
        {"RK_MPI_MB_Handle2VirAddr@1", "thumb_maker: Handle2VirAddr returned NULL\n"},
    };
    for (const auto &c : cases) {
        int code = -1;
        unlink("/tmp/f.bgra");
        std::string out = thumb_run(std::string(c.clip) + " 144 144 /tmp/f.bgra", &code,
                                    std::string("VQ_STUB_FAIL=") + c.fail);
        EXPECT_EQ(code, 1) << c.fail;
        EXPECT_NE(out.find(c.text), std::string::npos) << c.fail << ":\n" << out;
        EXPECT_FALSE(tk_wait_path("/tmp/f.bgra", true, 0)) << c.fail;
    }
}

TEST_F(ThumbMaker, OutputFailuresLeaveNoFile)
{
    int code = -1;
    std::string out = thumb_run(CLIPS "/plain.mp4 144 144 /tmp/nodir/t.bgra", &code);
    EXPECT_EQ(code, 1);
    EXPECT_NE(out.find("thumb_maker: cannot open /tmp/nodir/t.bgra: No such file or directory\n"),
              std::string::npos) << out;
    // A card that fills up halfway: the partial file is removed.
    ASSERT_EQ(tk_sh("mkdir -p /tmp/small && mount -t tmpfs -o size=8k tmpfs /tmp/small"), 0);
    out = thumb_run(CLIPS "/plain.mp4 144 144 /tmp/small/t.bgra", &code);
    EXPECT_EQ(code, 1);
    EXPECT_NE(out.find("thumb_maker: short write\n"), std::string::npos) << out;
    EXPECT_FALSE(tk_wait_path("/tmp/small/t.bgra", true, 0));
    tk_sh("umount /tmp/small");
}

TEST_F(ThumbMaker, HungDecoderEndsWithStatusTwo)
{
    setenv("VQ_STUB_FAIL", "RK_MPI_VDEC_GetFrame=2", 1);
    pid_t pid = tk_start({"thumb_maker", CLIPS "/plain.mp4", "144", "144", "/tmp/hung.bgra"}, "/tmp/hung.log");
    unsetenv("VQ_STUB_FAIL");
    ASSERT_GT(pid, 0);
    // The alarm ends it 10 s after its start.
    int status = tk_wait_exit(pid, tk_time_ms(10000));
    ASSERT_NE(status, -1);
    EXPECT_EQ(tk_exit_code(status), 2);
    EXPECT_FALSE(tk_wait_path("/tmp/hung.bgra", true, 0));
}
