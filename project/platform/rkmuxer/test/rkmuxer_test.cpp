// The MP4 muxer stand-in inside the board: a file libavformat reads back, the
// parameter checks, a first frame without parameter sets, and a full card.
#include "rk_mpi.h"
#include "rkmuxer.h"
#include "testkit.h"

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
    EXPECT_EQ(rkmuxer_deinit(0), 0);
    EXPECT_EQ(rkmuxer_deinit(0), 0); // not in use: left alone
    std::string out;
    ASSERT_EQ(tk_sh("ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                    "stream=codec_name,width,height,nb_read_packets -of csv=p=0 /tmp/a.mp4", &out), 0);
    EXPECT_EQ(out, "h264,320,240,90\n");
    std::string head = tk_read_file("/tmp/a.mp4").substr(4, 4);
    EXPECT_EQ(head, "ftyp");
}

TEST(Rkmuxer, RefusesWhatItCannotWrite)
{
    std::vector<frame> frames = encode(2);
    ASSERT_EQ(frames.size(), 2u);
    rkmuxer_video_param_t p = params();
    rkmuxer_video_param_t bad = p;
    strcpy(bad.codec, "VP9");
    EXPECT_EQ(rkmuxer_init(1, nullptr, "/tmp/c.mp4", &bad, nullptr), -1);
    bad = p;
    bad.annexb = 0;
    EXPECT_EQ(rkmuxer_init(1, nullptr, "/tmp/c.mp4", &bad, nullptr), -1);
    EXPECT_EQ(rkmuxer_init(RKMUXER_MAX, nullptr, "/tmp/c.mp4", &p, nullptr), -1);
    EXPECT_EQ(rkmuxer_init(1, nullptr, "/nonexistent/c.mp4", &p, nullptr), -1);
    ASSERT_EQ(rkmuxer_init(1, nullptr, "/tmp/c.mp4", &p, nullptr), 0);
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
