// Benchmark of the recorder's encode-and-mux path: NV12 frames fed to encoder
// channel 0 as fast as it takes them, every pack fetched and written through
// mux_write_frame to the card. Runs inside the board with a card mounted.
//   rec_bench h264|h265 FRAMES RAW.nv12   (RAW: 1920x1080 NV12 frames, looped)
#include "rec_mux.h"
#include "rec_pipe.h"

#include "rk_mpi.h"

#include <atomic>
#include <chrono>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <thread>
#include <vector>

enum { BENCH_W = 1920, BENCH_H = 1080, BENCH_FETCH_MS = 5000 };

static struct {
    std::vector<std::vector<uint8_t>> frames;
    std::atomic<bool> stop{false};
} rec_bench;

static int bench_load(const char *path)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return -1;
    const size_t size = (size_t)BENCH_W * BENCH_H * 3 / 2;
    for (;;) {
        std::vector<uint8_t> frame(size);
        if (fread(frame.data(), 1, size, f) != size)
            break;
        rec_bench.frames.push_back(std::move(frame));
    }
    fclose(f);
    return rec_bench.frames.empty() ? -1 : 0;
}

static int bench_create(int codec)
{
    VENC_CHN_ATTR_S a;
    memset(&a, 0, sizeof a);
    const bool h265 = codec == REC_CODEC_H265;
    a.stVencAttr.enType = h265 ? RK_VIDEO_ID_HEVC : RK_VIDEO_ID_AVC;
    a.stVencAttr.u32MaxPicWidth = a.stVencAttr.u32PicWidth = a.stVencAttr.u32VirWidth = BENCH_W;
    a.stVencAttr.u32MaxPicHeight = a.stVencAttr.u32PicHeight = a.stVencAttr.u32VirHeight = BENCH_H;
    a.stVencAttr.enPixelFormat = RK_FMT_YUV420SP;
    a.stVencAttr.u32BufSize = BENCH_W * BENCH_H / 2;
    a.stVencAttr.u32StreamBufCnt = 4;
    a.stRcAttr.enRcMode = h265 ? VENC_RC_MODE_H265VBR : VENC_RC_MODE_H264VBR;
    a.stRcAttr.stH264Vbr = {30, 60, 1, 60, 1, 4000, 6000, 200, 0};
    a.stGopAttr.enGopMode = VENC_GOPMODE_NORMALP;
    VENC_RC_PARAM_S rc;
    VENC_RECV_PIC_PARAM_S recv = {-1};
    if (RK_MPI_SYS_Init() || RK_MPI_VENC_CreateChn(0, &a) || RK_MPI_VENC_GetRcParam(0, &rc))
        return -1;
    rc.stParamH264.u32MinQp = 10;
    return RK_MPI_VENC_SetRcParam(0, &rc) || RK_MPI_VENC_StartRecvFrame(0, &recv) ? -1 : 0;
}

static void bench_feed(int count)
{
    for (int i = 0; i < count && !rec_bench.stop; i++) {
        std::vector<uint8_t> &raw = rec_bench.frames[(size_t)i % rec_bench.frames.size()];
        MB_EXT_CONFIG_S ext = {raw.data(), raw.size(), nullptr, nullptr};
        VIDEO_FRAME_INFO_S f;
        memset(&f, 0, sizeof f);
        RK_MPI_SYS_CreateMB(&f.stVFrame.pMbBlk, &ext);
        f.stVFrame.u32Width = f.stVFrame.u32VirWidth = BENCH_W;
        f.stVFrame.u32Height = f.stVFrame.u32VirHeight = BENCH_H;
        f.stVFrame.enPixelFormat = RK_FMT_YUV420SP;
        f.stVFrame.u64PTS = (RK_U64)i * 1000000 / 60;
        RK_S32 ret = RK_MPI_VENC_SendFrame(0, &f, -1);
        RK_MPI_SYS_Free(f.stVFrame.pMbBlk);
        if (ret != RK_SUCCESS)
            break;
    }
}

int main(int argc, char **argv)
{
    if (argc != 4 || (strcmp(argv[1], "h264") && strcmp(argv[1], "h265"))) {
        fprintf(stderr, "usage: %s h264|h265 FRAMES RAW.nv12\n", argv[0]);
        return 2;
    }
    const int codec = strcmp(argv[1], "h265") == 0 ? REC_CODEC_H265 : REC_CODEC_H264;
    const int count = atoi(argv[2]);
    if (count <= 0 || bench_load(argv[3]) || bench_create(codec) || mux_start(codec, 0)) {
        fprintf(stderr, "rec_bench: set-up failed\n");
        return 1;
    }
    auto t0 = std::chrono::steady_clock::now();
    std::thread feeder(bench_feed, count);
    VENC_PACK_S pack;
    int written = 0;
    while (written < count) {
        VENC_STREAM_S st = {&pack, 1, 0};
        if (RK_MPI_VENC_GetStream(0, &st, BENCH_FETCH_MS) != RK_SUCCESS)
            break;
        const int type = codec == REC_CODEC_H265 ? (int)pack.DataType.enH265EType : (int)pack.DataType.enH264EType;
        mux_write_frame((const uint8_t *)RK_MPI_MB_Handle2VirAddr(pack.pMbBlk) + pack.u32Offset, pack.u32Len,
                        (int64_t)pack.u64PTS, venc_pack_is_key(codec, type));
        RK_MPI_VENC_ReleaseStream(0, &st);
        written++;
    }
    mux_stop();
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    rec_bench.stop = true;
    feeder.join();
    RK_MPI_SYS_Exit();
    printf("%d %.3f %.1f\n", written, secs, written / secs);
    return written == count ? 0 : 1;
}
