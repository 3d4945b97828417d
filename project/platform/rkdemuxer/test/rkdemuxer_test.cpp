// The MP4 demuxer stand-in on recordings the muxer stand-in writes (half-second
// fragments at 60 frames per second): where a seek lands after the file was read
// up to some point, in a finished recording and in one cut by a kill; a recording
// cut inside a fragment read by the demuxer, the player and thumb_maker.
#include "rkdemuxer.h"
#include "rkmuxer.h"
#include "testkit.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <string>
#include <vector>

namespace {
enum { FRAGMENT_MS = 500, RECORDING_S = 40 };

struct clip_packet {
    std::vector<uint8_t> data;
    int key;
};

// Two seconds of a small moving picture, a key frame every 30 frames.
std::vector<clip_packet> clip_packets()
{
    std::vector<clip_packet> out;
    if (tk_sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x96:rate=60 -frames:v 120 -c:v libx264 -bf 0 "
              "-g 30 -keyint_min 30 -sc_threshold 0 -preset ultrafast -pix_fmt yuv420p /tmp/clip.mp4"))
        return out;
    rkdemuxer_handle_t h = nullptr;
    if (rkdemuxer_init(&h, "/tmp/clip.mp4", 1, 0) == 0 && rkdemuxer_read_packet_start(h) == 0) {
        rkdemuxer_packet_t p;
        while (rkdemuxer_read_one_video_packet(h, &p) == 0 && p.size > 0)
            out.push_back({std::vector<uint8_t>(p.data, p.data + p.size), p.key});
    }
    rkdemuxer_deinit(&h);
    return out;
}

// A recording of seconds through the muxer stand-in, as the recorder writes it;
// with cut_at >= 0 also a copy of the file after frame cut_at, as a kill leaves it.
int record(const char *path, int seconds, const char *cut_path, int cut_at)
{
    const std::vector<clip_packet> clip = clip_packets();
    if (clip.size() != 120 || !clip[0].key)
        return -1;
    rkmuxer_video_param_t vp;
    memset(&vp, 0, sizeof vp);
    strcpy(vp.format, "NV12");
    strcpy(vp.codec, "H.264");
    vp.width = 160;
    vp.height = 96;
    vp.bit_rate = 1000000;
    vp.frame_rate_num = 60;
    vp.frame_rate_den = 1;
    vp.annexb = 1;
    if (rkmuxer_init(0, nullptr, path, &vp, nullptr))
        return -1;
    for (int i = 0; i < seconds * 60; i++) {
        const clip_packet &p = clip[(size_t)i % clip.size()];
        if (rkmuxer_write_video_frame(0, p.data.data(), (uint32_t)p.data.size(), i * 1000000LL / 60, p.key))
            return -1;
        if (i == cut_at && tk_write_file(cut_path, tk_read_file(path)))
            return -1;
    }
    return rkmuxer_deinit(0);
}

class Rkdemuxer : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        // The copy is taken 3/4 into the recording, inside an open fragment.
        ASSERT_EQ(record("/tmp/rec.mp4", RECORDING_S, "/tmp/cut.mp4", RECORDING_S * 60 * 3 / 4 + 10), 0);
    }
};

// Reads packets until one at or past ms; its time stamp in ms, -1 at the end or on an error.
int64_t read_to(rkdemuxer_handle_t h, int64_t ms)
{
    rkdemuxer_packet_t p;
    do
        if (rkdemuxer_read_one_video_packet(h, &p) || p.size == 0)
            return -1;
    while (p.pts_us < ms * 1000);
    return p.pts_us / 1000;
}

// Seeks to ms; the first packet's time stamp in ms (-1 if none, -2 if not a key frame).
int64_t seek_lands(rkdemuxer_handle_t h, int64_t ms)
{
    rkdemuxer_packet_t p;
    if (rkdemuxer_seek(h, ms) || rkdemuxer_read_one_video_packet(h, &p) || p.size == 0)
        return -1;
    return p.key ? p.pts_us / 1000 : -2;
}
}

// Each seek lands on the key frame that begins the fragment holding its target,
// whatever was read before: forward into the last fragment from late in the file,
// back to the first, into the middle, and into the last again after it was read.
TEST_F(Rkdemuxer, LandsInTheFragmentOfItsTarget)
{
    const struct {
        const char *path;
        int64_t length_ms; // of the frames in the file
    } files[] = {
        {"/tmp/rec.mp4", RECORDING_S * 1000},
        {"/tmp/cut.mp4", RECORDING_S * 1000 * 3 / 4}, // its complete fragments
    };
    for (const auto &file : files) {
        SCOPED_TRACE(file.path);
        rkdemuxer_handle_t h = nullptr;
        ASSERT_EQ(rkdemuxer_init(&h, file.path, 1, 0), 0);
        rkdemuxer_param_t par;
        ASSERT_EQ(rkdemuxer_get_param(h, &par), 0);
        EXPECT_NEAR(par.duration_ms, file.length_ms, 20);
        ASSERT_EQ(rkdemuxer_read_packet_start(h), 0);
        const int64_t end = par.duration_ms;
        // read_to: where reading goes before the seek (-1: seek straight on).
        const struct {
            int64_t read_to, target;
        } seeks[] = {
            {end * 9 / 10, end - 20},       // the last fragment, from late in the file
            {-1, 200},                      // the first
            {end / 3, end / 2 + 130},       // a middle one
            {end / 2 + 400, end - 20},      // the last again, read before
            {-1, 10},                       // back to the first
            {end - 300, end / 4 + 260},     // back to a middle one from the last
            {end / 4 + 600, end - 1},       // and the last once more
        };
        for (const auto &s : seeks) {
            SCOPED_TRACE("read to " + std::to_string(s.read_to) + " ms, seek to " + std::to_string(s.target) + " ms");
            if (s.read_to >= 0) {
                ASSERT_GE(read_to(h, s.read_to), s.read_to);
            }
            const int64_t landed = seek_lands(h, s.target);
            EXPECT_LE(landed, s.target);
            EXPECT_GE(landed, s.target / FRAGMENT_MS * FRAGMENT_MS - 1); // the key frame of the target's fragment
        }
        rkdemuxer_deinit(&h);
    }
}

namespace {
// Opens path and reads it to its end: the length it claims and its packets (-1 if it cannot be opened).
std::pair<int64_t, int> read_all(const char *path)
{
    rkdemuxer_handle_t h = nullptr;
    rkdemuxer_param_t par;
    if (rkdemuxer_init(&h, path, 1, 0) || rkdemuxer_get_param(h, &par) || rkdemuxer_read_packet_start(h)) {
        rkdemuxer_deinit(&h);
        return {-1, -1};
    }
    int packets = 0;
    rkdemuxer_packet_t p;
    while (rkdemuxer_read_one_video_packet(h, &p) == 0 && p.size > 0)
        packets++;
    rkdemuxer_deinit(&h);
    return {par.duration_ms, packets};
}
}

// A recording cut at every offset inside one fragment's header, inside its media
// data, and one byte short of its end opens with every whole fragment and claims
// no more: 3 fragments (90 frames) before the cut fragment, all 80 without the index;
// so does one ending in zeros. One cut inside its first fragment cannot be opened.
TEST_F(Rkdemuxer, ACutRecordingReadsToItsLastWholeFragment)
{
    const std::string whole = tk_read_file("/tmp/rec.mp4");
    std::vector<tk_mp4_box_t> moofs;
    for (const tk_mp4_box_t &b : tk_mp4_top_boxes(whole))
        if (b.type == "moof")
            moofs.push_back(b);
    ASSERT_EQ(moofs.size(), (size_t)RECORDING_S * 2);
    const tk_mp4_box_t &m = moofs[3];
    std::vector<size_t> cuts;
    for (size_t at = m.at; at < m.at + m.size + 8; at++)
        cuts.push_back(at); // the header and the media data's box header
    cuts.push_back(m.at + m.size + 3000);
    for (size_t at : cuts) {
        ASSERT_EQ(tk_write_file("/tmp/torn.mp4", whole.substr(0, at)), 0);
        EXPECT_EQ(read_all("/tmp/torn.mp4"), std::make_pair((int64_t)1500, 90)) << "cut at " << at;
    }
    // A power cut can leave zeros where the fragment was to be.
    ASSERT_EQ(tk_write_file("/tmp/torn.mp4", whole.substr(0, m.at) + std::string(5000, '\0')), 0);
    EXPECT_EQ(read_all("/tmp/torn.mp4"), std::make_pair((int64_t)1500, 90));
    ASSERT_EQ(tk_write_file("/tmp/torn.mp4", whole.substr(0, whole.size() - 1)), 0);
    EXPECT_EQ(read_all("/tmp/torn.mp4"), std::make_pair((int64_t)RECORDING_S * 1000, RECORDING_S * 60));
    // Cut inside its first fragment, a recording has no frame to show: it is refused at once.
    for (size_t at : {moofs[0].at, moofs[0].at + 3, moofs[0].at + 20, moofs[1].at - 1}) {
        ASSERT_EQ(tk_write_file("/tmp/torn.mp4", whole.substr(0, at)), 0);
        EXPECT_EQ(read_all("/tmp/torn.mp4"), std::make_pair((int64_t)-1, -1)) << "cut at " << at;
    }
}

// The player plays such a file to its end and loops; thumb_maker makes its picture.
TEST_F(Rkdemuxer, ThePlayerAndThumbMakerOpenACutRecording)
{
    const std::string whole = tk_read_file("/tmp/rec.mp4");
    std::vector<tk_mp4_box_t> moofs;
    for (const tk_mp4_box_t &b : tk_mp4_top_boxes(whole))
        if (b.type == "moof")
            moofs.push_back(b);
    ASSERT_GT(moofs.size(), 4u);
    const size_t cuts[] = {moofs[4].at + 9, moofs[4].at + moofs[4].size / 2, moofs[4].at + moofs[4].size + 5000};
    for (size_t at : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(at));
        ASSERT_EQ(tk_write_file("/tmp/torn.mp4", whole.substr(0, at)), 0);
        std::string out;
        EXPECT_EQ(tk_sh("thumb_maker /tmp/torn.mp4 64 64 /tmp/torn.bgra 2>&1", &out), 0) << out;
        EXPECT_EQ(tk_read_file("/tmp/torn.bgra").size(), 64u * 64 * 4);
        const std::string log = "/userdata/vq_log/dvr_player.log";
        unlink(log.c_str());
        pid_t player = tk_start({"dvr_player", "/tmp/torn.mp4"});
        ASSERT_GT(player, 0);
        EXPECT_TRUE(tk_wait_text(log, "dvr_player: playing 2000 ms\n", TK_WAIT_MS)) << tk_read_file(log);
        EXPECT_TRUE(tk_wait_text(log, "dvr_player: EOF, looping\n", TK_WAIT_MS)) << tk_read_file(log);
        tk_stop(player, SIGTERM);
    }
}
