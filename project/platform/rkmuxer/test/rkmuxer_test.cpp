// The MP4 muxer stand-in inside the board: a fragmented file libavformat reads
// back, whole and as a kill leaves it, the parameter checks, a first frame without
// parameter sets, a full card, and the recorder's bound chain resting until a
// stream is open.
#include "chain_setup.h"
#include "rk_mpi.h"
#include "rk_stub.h"
#include "rkmuxer.h"
#include "testkit.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <vector>

namespace {
struct frame {
    std::vector<uint8_t> data;
    bool key;
};

// count H.264 frames of a noisy 320 x 240 picture, from VENC channel 2.
std::vector<frame> encode(int count)
{
    std::vector<frame> out;
    VENC_CHN_ATTR_S a;
    memset(&a, 0, sizeof a);
    a.stVencAttr.enType = RK_VIDEO_ID_AVC;
    a.stVencAttr.u32MaxPicWidth = a.stVencAttr.u32PicWidth = a.stVencAttr.u32VirWidth = 320;
    a.stVencAttr.u32MaxPicHeight = a.stVencAttr.u32PicHeight = a.stVencAttr.u32VirHeight = 240;
    a.stVencAttr.enPixelFormat = RK_FMT_YUV420SP;
    a.stVencAttr.u32BufSize = 320 * 240;
    a.stVencAttr.u32StreamBufCnt = 4;
    a.stRcAttr.enRcMode = VENC_RC_MODE_H264VBR;
    a.stRcAttr.stH264Vbr = {30, 60, 1, 60, 1, 4000, 6000, 200, 0};
    VENC_RECV_PIC_PARAM_S recv = {-1};
    if (RK_MPI_SYS_Init() || RK_MPI_VENC_CreateChn(2, &a) || RK_MPI_VENC_StartRecvFrame(2, &recv))
        return out;
    std::vector<uint8_t> nv12(320 * 240 * 3 / 2, 128);
    for (int i = 0; i < count; i++) {
        for (size_t p = 0; p < 320 * 240; p++)
            nv12[p] = (uint8_t)((p * 2654435761u + (size_t)i * 40503u) >> 13);
        MB_EXT_CONFIG_S ext = {nv12.data(), nv12.size(), nullptr, nullptr};
        VIDEO_FRAME_INFO_S f;
        memset(&f, 0, sizeof f);
        RK_MPI_SYS_CreateMB(&f.stVFrame.pMbBlk, &ext);
        f.stVFrame.u32Width = f.stVFrame.u32VirWidth = 320;
        f.stVFrame.u32Height = f.stVFrame.u32VirHeight = 240;
        f.stVFrame.enPixelFormat = RK_FMT_YUV420SP;
        f.stVFrame.u64PTS = (RK_U64)i * 16667;
        RK_S32 sent = RK_MPI_VENC_SendFrame(2, &f, -1);
        RK_MPI_SYS_Free(f.stVFrame.pMbBlk);
        VENC_PACK_S pack;
        VENC_STREAM_S st = {&pack, 1, 0};
        if (sent || RK_MPI_VENC_GetStream(2, &st, TK_WAIT_MS))
            break;
        const uint8_t *d = (const uint8_t *)RK_MPI_MB_Handle2VirAddr(pack.pMbBlk);
        out.push_back({std::vector<uint8_t>(d, d + pack.u32Len), pack.DataType.enH264EType == H264E_NALU_IDRSLICE});
        RK_MPI_VENC_ReleaseStream(2, &st);
    }
    RK_MPI_SYS_Exit();
    return out;
}

rkmuxer_video_param_t params()
{
    rkmuxer_video_param_t p;
    memset(&p, 0, sizeof p);
    strcpy(p.format, "NV12");
    strcpy(p.codec, "H.264");
    p.width = 320;
    p.height = 240;
    p.bit_rate = 6144000;
    p.profile = 100;
    p.level = 52;
    p.frame_rate_num = 60;
    p.frame_rate_den = 1;
    p.annexb = 1;
    return p;
}
}

// The top-level box types of an MP4 file's bytes, in order ("?" for a box cut short).
std::vector<std::string> boxes(const std::string &file)
{
    std::vector<std::string> out;
    for (size_t at = 0; at + 8 <= file.size();) {
        const uint8_t *b = (const uint8_t *)file.data() + at;
        size_t size = (size_t)b[0] << 24 | (size_t)b[1] << 16 | (size_t)b[2] << 8 | b[3];
        if (size < 8 || at + size > file.size()) {
            out.push_back("?");
            break;
        }
        out.push_back(file.substr(at + 4, 4));
        at += size;
    }
    return out;
}

std::string probe(const char *path)
{
    std::string out;
    tk_sh(std::string("ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                      "stream=codec_name,width,height,nb_read_packets -of csv=p=0 ") + path, &out);
    return out;
}

TEST(Rkmuxer, WritesAFileThatEndsWithItsIndex)
{
    std::vector<frame> frames = encode(90);
    ASSERT_EQ(frames.size(), 90u);
    rkmuxer_video_param_t p = params();
    ASSERT_EQ(rkmuxer_init(0, nullptr, "/tmp/a.mp4", &p, nullptr), 0);
    EXPECT_EQ(rkmuxer_init(0, nullptr, "/tmp/b.mp4", &p, nullptr), -1); // id in use
    for (size_t i = 0; i < frames.size(); i++)
        ASSERT_EQ(rkmuxer_write_video_frame(0, frames[i].data.data(), (uint32_t)frames[i].data.size(),
                                            5000000 + (int64_t)i * 16667, frames[i].key), 0);
    // Two fragments complete, the third (from the key frame of frame 60) still open:
    // what a kill would leave.
    ASSERT_EQ(tk_write_file("/tmp/cut.mp4", tk_read_file("/tmp/a.mp4")), 0);
    EXPECT_EQ(rkmuxer_deinit(0), 0);
    EXPECT_EQ(rkmuxer_deinit(0), 0); // not in use: left alone
    // The movie header first, a fragment per key frame, the fragment index last.
    EXPECT_EQ(boxes(tk_read_file("/tmp/a.mp4")),
              (std::vector<std::string>{"ftyp", "moov", "moof", "mdat", "moof", "mdat", "moof", "mdat", "mfra"}));
    EXPECT_EQ(probe("/tmp/a.mp4"), "h264,320,240,90\n");
    EXPECT_EQ(boxes(tk_read_file("/tmp/cut.mp4")),
              (std::vector<std::string>{"ftyp", "moov", "moof", "mdat", "moof", "mdat"}));
    EXPECT_EQ(probe("/tmp/cut.mp4"), "h264,320,240,60\n");
}

TEST(Rkmuxer, RefusesWhatItCannotWrite)
{
    std::vector<frame> frames = encode(2);
    ASSERT_EQ(frames.size(), 2u);
    rkmuxer_video_param_t p = params();
    rkmuxer_video_param_t vp9 = p, raw = p;
    strcpy(vp9.codec, "VP9");
    raw.annexb = 0;
    mkdir("/tmp/ro", 0755);
    ASSERT_EQ(mount("tmpfs", "/tmp/ro", "tmpfs", MS_RDONLY, "size=256k"), 0);
    // Each refusal names its cause in errno: the recorder logs it.
    const struct {
        int id;
        const char *path;
        const rkmuxer_video_param_t *video;
        int err;
    } refused[] = {
        {1, "/tmp/c.mp4", &vp9, EINVAL},
        {1, "/tmp/c.mp4", &raw, EINVAL},
        {RKMUXER_MAX, "/tmp/c.mp4", &p, EINVAL},
        {1, "/nonexistent/c.mp4", &p, ENOENT},
        {1, "/tmp/ro/c.mp4", &p, EROFS},
    };
    for (const auto &r : refused) {
        errno = 0;
        EXPECT_EQ(rkmuxer_init(r.id, nullptr, r.path, r.video, nullptr), -1) << r.path;
        EXPECT_EQ(errno, r.err) << r.path;
    }
    umount2("/tmp/ro", MNT_DETACH);
    ASSERT_EQ(rkmuxer_init(1, nullptr, "/tmp/c.mp4", &p, nullptr), 0);
    errno = 0;
    EXPECT_EQ(rkmuxer_init(1, nullptr, "/tmp/d.mp4", &p, nullptr), -1);
    EXPECT_EQ(errno, EBUSY);
    // A P frame cannot begin the file: it carries no parameter sets.
    EXPECT_EQ(rkmuxer_write_video_frame(1, frames[1].data.data(), (uint32_t)frames[1].data.size(), 0, 0), -1);
    EXPECT_EQ(rkmuxer_write_video_frame(1, frames[0].data.data(), (uint32_t)frames[0].data.size(), 0, 1), 0);
    EXPECT_EQ(rkmuxer_write_video_frame(3, frames[0].data.data(), (uint32_t)frames[0].data.size(), 0, 1), -1);
    EXPECT_EQ(rkmuxer_deinit(1), 0);
}

TEST(Rkmuxer, AFullCardFailsTheWrites)
{
    std::vector<frame> frames = encode(60);
    ASSERT_EQ(frames.size(), 60u);
    mkdir("/tmp/small", 0755);
    ASSERT_EQ(mount("tmpfs", "/tmp/small", "tmpfs", 0, "size=256k"), 0);
    rkmuxer_video_param_t p = params();
    ASSERT_EQ(rkmuxer_init(2, nullptr, "/tmp/small/full.mp4", &p, nullptr), 0);
    int failed_at = -1;
    for (int i = 0; i < 5000 && failed_at < 0; i++) {
        const frame &f = frames[(size_t)i % frames.size()];
        if (rkmuxer_write_video_frame(2, f.data.data(), (uint32_t)f.data.size(), (int64_t)i * 16667, f.key))
            failed_at = i;
    }
    EXPECT_GT(failed_at, 0);
    EXPECT_EQ(rkmuxer_deinit(2), -1);
    umount2("/tmp/small", MNT_DETACH);
}

namespace {
// The recorder's chain: capture (pipe 8) -> scaler (group 0) -> encoder 0, bound.
void chain_start(bool h265)
{
    rk_test_capture_scaler_start();
    VENC_CHN_ATTR_S a;
    memset(&a, 0, sizeof a);
    a.stVencAttr.enType = h265 ? RK_VIDEO_ID_HEVC : RK_VIDEO_ID_AVC;
    a.stVencAttr.u32MaxPicWidth = a.stVencAttr.u32PicWidth = a.stVencAttr.u32VirWidth = 1920;
    a.stVencAttr.u32MaxPicHeight = a.stVencAttr.u32PicHeight = a.stVencAttr.u32VirHeight = 1080;
    a.stVencAttr.enPixelFormat = RK_FMT_YUV420SP;
    // Room for a second of packs: on a busy machine the test takes them more slowly than
    // the source makes them, and a pack a full stream buffer loses leaves a hole in the
    // recording that the decoder cannot fill.
    a.stVencAttr.u32BufSize = 4 * 1920 * 1080;
    a.stVencAttr.u32StreamBufCnt = 64;
    a.stRcAttr.enRcMode = h265 ? VENC_RC_MODE_H265VBR : VENC_RC_MODE_H264VBR;
    // A GOP of 2 s: the encoder stays awake for two GOPs after the IDR request, which is
    // how late the test may open the file on a busy machine before packs rest again.
    VENC_VBR_S r = {120, 60, 1, 60, 1, 6000, 8000, 200, 0};
    if (h265)
        a.stRcAttr.stH265Vbr = r;
    else
        a.stRcAttr.stH264Vbr = r;
    VENC_RECV_PIC_PARAM_S recv = {-1};
    ASSERT_EQ(RK_MPI_VENC_CreateChn(0, &a), RK_SUCCESS);
    ASSERT_EQ(RK_MPI_VENC_StartRecvFrame(0, &recv), RK_SUCCESS);
    const MPP_CHN_S vi_chn = {RK_ID_VI, 8, 0}, vpss_chn = {RK_ID_VPSS, 0, 0}, venc_chn = {RK_ID_VENC, 0, 0};
    ASSERT_EQ(RK_MPI_SYS_Bind(&vi_chn, &vpss_chn), RK_SUCCESS);
    ASSERT_EQ(RK_MPI_SYS_Bind(&vpss_chn, &venc_chn), RK_SUCCESS);
}

struct pack_seen {
    bool key;
    bool filler; // the access unit holds filler data only
    std::vector<uint8_t> data;
    int64_t pts;
};

// Takes one pack from encoder 0 into seen and releases it.
bool chain_pack(bool h265, pack_seen *seen)
{
    VENC_PACK_S pack;
    VENC_STREAM_S st = {&pack, 1, 0};
    if (RK_MPI_VENC_GetStream(0, &st, TK_WAIT_MS) != RK_SUCCESS)
        return false;
    const uint8_t *d = (const uint8_t *)RK_MPI_MB_Handle2VirAddr(pack.pMbBlk);
    seen->key = h265 ? pack.DataType.enH265EType == H265E_NALU_IDRSLICE
                     : pack.DataType.enH264EType == H264E_NALU_IDRSLICE;
    // Start code 00 00 00 01, then the first NAL unit's type: 12 (H.264) or 38 (H.265) is filler.
    seen->filler = pack.u32Len > 5 && d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 1 &&
                   (h265 ? (d[4] >> 1) == 38 : (d[4] & 0x1F) == 12);
    seen->data.assign(d, d + pack.u32Len);
    seen->pts = (int64_t)pack.u64PTS;
    RK_MPI_VENC_ReleaseStream(0, &st);
    return true;
}

int chain_write(const pack_seen &seen)
{
    return rkmuxer_write_video_frame(0, seen.data.data(), (uint32_t)seen.data.size(), seen.pts, seen.key);
}
}

// At rest (after the first two GOPs) the bound encoder hands out filler P packs and
// encodes nothing; the recorder's IDR request at the start of a recording brings an
// IDR frame, and with the file open every frame is encoded, decodable one by one.
TEST(RkmuxerChain, TheBoundEncoderRestsUntilARecordingStarts)
{
    for (bool h265 : {false, true}) {
        SCOPED_TRACE(h265 ? "H.265" : "H.264");
        chain_start(h265);
        pack_seen seen{};
        for (int i = 0; i < 600 && !seen.filler; i++)
            ASSERT_TRUE(chain_pack(h265, &seen)) << i;
        ASSERT_TRUE(seen.filler) << "the encoder never rests";
        rk_stub_stats_t before, after;
        rk_stub_stats(&before);
        for (int i = 0; i < 2 * 120 + 1; i++) { // past two GOP boundaries
            ASSERT_TRUE(chain_pack(h265, &seen)) << i;
            EXPECT_TRUE(seen.filler && !seen.key) << i;
        }
        rk_stub_stats(&after);
        EXPECT_EQ(after.venc_encoded, before.venc_encoded) << "no encoding at rest";

        // As the recorder does: an IDR request, the file opened at the first key pack,
        // then every pack into it.
        ASSERT_EQ(RK_MPI_VENC_RequestIDR(0, RK_FALSE), RK_SUCCESS);
        int waited = 0;
        do
            ASSERT_TRUE(chain_pack(h265, &seen));
        while (!seen.key && ++waited < 100); // behind what the stream buffer still holds
        ASSERT_TRUE(seen.key && !seen.filler) << "a real IDR frame follows the request";
        rkmuxer_video_param_t p = params();
        strcpy(p.codec, h265 ? "H.265" : "H.264");
        p.width = 1920;
        p.height = 1080;
        ASSERT_EQ(rkmuxer_init(0, nullptr, "/tmp/chain.mp4", &p, nullptr), 0);
        rk_stub_stats(&before);
        ASSERT_EQ(chain_write(seen), 0);
        int filler = 0;
        for (int i = 0; i < 150; i++) {
            ASSERT_TRUE(chain_pack(h265, &seen)) << i;
            ASSERT_EQ(chain_write(seen), 0) << i;
            filler += seen.filler;
        }
        ASSERT_EQ(rkmuxer_deinit(0), 0);
        rk_stub_stats(&after);
        EXPECT_EQ(filler, 0) << "every frame is encoded while a file is open";
        EXPECT_EQ(after.venc_dropped_stream, before.venc_dropped_stream) << "packs lost to a full stream buffer";
        std::string out;
        ASSERT_EQ(tk_sh("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                        "stream=codec_name,width,height,nb_read_frames -of csv=p=0 /tmp/chain.mp4 2>&1",
                        &out),
                  0);
        EXPECT_EQ(out, std::string(h265 ? "hevc" : "h264") + ",1920,1080,151\n");
        RK_MPI_SYS_Exit();
    }
}
