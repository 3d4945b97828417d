// The stand-in's bound chain inside the board: VI -> VPSS -> VENC packs with key
// frames first and time stamps of the 60 fps schedule, the signal control, the stream buffer
// limit, bindings and attribute checks.
#include "chain_setup.h"
#include "rk_mpi.h"
#include "rk_stub.h"
#include "stub_fail.h"
#include "testkit.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <vector>

namespace {
const MPP_CHN_S vi_chn = {RK_ID_VI, 8, 0}, vpss_chn = {RK_ID_VPSS, 0, 0}, venc_chn = {RK_ID_VENC, 0, 0};

VENC_CHN_ATTR_S venc_attr(bool h265, RK_U32 w, RK_U32 h)
{
    VENC_CHN_ATTR_S a;
    memset(&a, 0, sizeof a);
    a.stVencAttr.enType = h265 ? RK_VIDEO_ID_HEVC : RK_VIDEO_ID_AVC;
    a.stVencAttr.u32MaxPicWidth = a.stVencAttr.u32PicWidth = a.stVencAttr.u32VirWidth = w;
    a.stVencAttr.u32MaxPicHeight = a.stVencAttr.u32PicHeight = a.stVencAttr.u32VirHeight = h;
    a.stVencAttr.enPixelFormat = RK_FMT_YUV420SP;
    a.stVencAttr.u32BufSize = w * h / 2;
    a.stVencAttr.u32StreamBufCnt = 4;
    a.stRcAttr.enRcMode = h265 ? VENC_RC_MODE_H265VBR : VENC_RC_MODE_H264VBR;
    VENC_VBR_S &r = a.stRcAttr.stH264Vbr;
    r.u32Gop = 30;
    r.u32SrcFrameRateNum = r.fr32DstFrameRateNum = 60;
    r.u32SrcFrameRateDen = r.fr32DstFrameRateDen = 1;
    r.u32BitRate = 4000;
    r.u32MaxBitRate = 6000;
    a.stGopAttr.enGopMode = VENC_GOPMODE_NORMALP;
    return a;
}

class RockitChain : public ::testing::Test {
  protected:
    void SetUp() override
    {
        rk_test_capture_scaler_start();
    }
    void TearDown() override
    {
        stub_fail_set(nullptr);
        RK_MPI_SYS_Exit();
        tk_write_file("/dev/video1", "1\n");
    }
    void start_venc(bool h265)
    {
        VENC_CHN_ATTR_S a = venc_attr(h265, 1920, 1080);
        ASSERT_EQ(RK_MPI_VENC_CreateChn(0, &a), RK_SUCCESS);
        VENC_RECV_PIC_PARAM_S recv = {-1};
        ASSERT_EQ(RK_MPI_VENC_StartRecvFrame(0, &recv), RK_SUCCESS);
        ASSERT_EQ(RK_MPI_SYS_Bind(&vi_chn, &vpss_chn), RK_SUCCESS);
        ASSERT_EQ(RK_MPI_SYS_Bind(&vpss_chn, &venc_chn), RK_SUCCESS);
    }
};
}

TEST_F(RockitChain, PacksArriveKeyFirstWithRisingTimes)
{
    for (bool h265 : {false, true}) {
        start_venc(h265);
        VENC_PACK_S pack;
        RK_U64 last = 0;
        int idr_after_request = 0;
        for (int i = 0; i < 40; i++) {
            VENC_STREAM_S st = {&pack, 1, 0};
            ASSERT_EQ(RK_MPI_VENC_GetStream(0, &st, TK_WAIT_MS), RK_SUCCESS) << i;
            EXPECT_EQ(st.u32PackCount, 1u);
            const RK_U8 *d = (const RK_U8 *)RK_MPI_MB_Handle2VirAddr(pack.pMbBlk);
            ASSERT_GT(pack.u32Len, 4u);
            EXPECT_EQ(d[0] | d[1], 0); // Annex B start code
            const int type = h265 ? (int)pack.DataType.enH265EType : (int)pack.DataType.enH264EType, idr = h265 ? 19 : 5;
            EXPECT_TRUE(i == 0 ? type == idr : type == idr || type == H264E_NALU_PSLICE) << i << " " << type;
            if (i > 20 && i <= 24 && type == idr)
                idr_after_request++;
            EXPECT_GT(pack.u64PTS, last);
            if (last) {
                // The capture's 60 fps schedule, however late the stand-in's threads ran:
                // whole frame periods apart (slots at n x 1000000 / 60 us, rounded down).
                const long long gap = (long long)(pack.u64PTS - last), frames = (gap * 60 + 500000) / 1000000;
                EXPECT_GE(frames, 1) << i;
                EXPECT_LE(std::llabs(gap * 60 - frames * 1000000), 60) << i << " gap " << gap;
            }
            last = pack.u64PTS;
            if (i == 20) {
                EXPECT_EQ(RK_MPI_VENC_RequestIDR(0, RK_FALSE), RK_SUCCESS);
            }
            ASSERT_EQ(RK_MPI_VENC_ReleaseStream(0, &st), RK_SUCCESS);
        }
        EXPECT_EQ(idr_after_request, 1) << "an IDR frame follows the request";
        ASSERT_EQ(RK_MPI_SYS_UnBind(&vpss_chn, &venc_chn), RK_SUCCESS);
        ASSERT_EQ(RK_MPI_SYS_UnBind(&vi_chn, &vpss_chn), RK_SUCCESS);
        ASSERT_EQ(RK_MPI_VENC_StopRecvFrame(0), RK_SUCCESS);
        ASSERT_EQ(RK_MPI_VENC_DestroyChn(0), RK_SUCCESS);
    }
}

TEST_F(RockitChain, NoPictureWhileTheCaptureDeviceReadsZero)
{
    start_venc(false);
    tk_write_file("/dev/video1", "0\n");
    VENC_PACK_S pack;
    VENC_STREAM_S st = {&pack, 1, 0};
    RK_S32 r;
    int drained = 0;
    while ((r = RK_MPI_VENC_GetStream(0, &st, 1000)) == RK_SUCCESS && drained++ < 200) {
        RK_MPI_VENC_ReleaseStream(0, &st);
        st.u32PackCount = 1;
    }
    EXPECT_EQ(r, RK_ERR_VENC_BUF_EMPTY);
    tk_write_file("/dev/video1", "1\n");
    st.u32PackCount = 1;
    EXPECT_EQ(RK_MPI_VENC_GetStream(0, &st, TK_WAIT_MS), RK_SUCCESS);
    RK_MPI_VENC_ReleaseStream(0, &st);
}

TEST_F(RockitChain, StreamBufferHoldsAtMostItsPackCount)
{
    start_venc(false);
    rk_stub_stats_t before, after;
    rk_stub_stats(&before);
    std::vector<VENC_PACK_S> packs(5);
    int got = 0;
    for (; got < 5; got++) {
        VENC_STREAM_S st = {&packs[(size_t)got], 1, 0};
        if (RK_MPI_VENC_GetStream(0, &st, got < 4 ? TK_WAIT_MS : 500) != RK_SUCCESS)
            break;
    }
    EXPECT_EQ(got, 4); // four held: nothing more is queued
    for (int i = 0; i < 30; i++) {
        rk_stub_stats(&after);
        if (after.venc_dropped_stream > before.venc_dropped_stream)
            break;
        usleep(100000);
    }
    EXPECT_GT(after.venc_dropped_stream, before.venc_dropped_stream);
    for (int i = 0; i < got; i++) {
        VENC_STREAM_S st = {&packs[(size_t)i], 1, 0};
        RK_MPI_VENC_ReleaseStream(0, &st);
    }
    VENC_STREAM_S st = {&packs[0], 1, 0};
    EXPECT_EQ(RK_MPI_VENC_GetStream(0, &st, TK_WAIT_MS), RK_SUCCESS);
    RK_MPI_VENC_ReleaseStream(0, &st);
}

TEST_F(RockitChain, CallsCheckTheirObjectsAndAttributes)
{
    EXPECT_NE(RK_MPI_SYS_Bind(&vpss_chn, &venc_chn), RK_SUCCESS); // no encoder yet
    VENC_CHN_ATTR_S a = venc_attr(false, 1920, 1080);
    a.stRcAttr.enRcMode = VENC_RC_MODE_H265VBR;
    EXPECT_EQ(RK_MPI_VENC_CreateChn(0, &a), RK_ERR_DEF(RK_ID_VENC, RK_EC_NOT_SUPPORT));
    a = venc_attr(false, 1921, 1080);
    EXPECT_EQ(RK_MPI_VENC_CreateChn(0, &a), RK_ERR_DEF(RK_ID_VENC, RK_EC_ILLEGAL_PARAM));
    a = venc_attr(false, 1920, 1080);
    ASSERT_EQ(RK_MPI_VENC_CreateChn(0, &a), RK_SUCCESS);
    EXPECT_EQ(RK_MPI_VENC_CreateChn(0, &a), RK_ERR_DEF(RK_ID_VENC, RK_EC_EXIST));
    VENC_RC_PARAM_S rc;
    ASSERT_EQ(RK_MPI_VENC_GetRcParam(0, &rc), RK_SUCCESS);
    rc.stParamH264.u32MinQp = 10;
    EXPECT_EQ(RK_MPI_VENC_SetRcParam(0, &rc), RK_SUCCESS);
    ASSERT_EQ(RK_MPI_SYS_Bind(&vpss_chn, &venc_chn), RK_SUCCESS);
    EXPECT_EQ(RK_MPI_SYS_Bind(&vpss_chn, &venc_chn), RK_ERR_DEF(RK_ID_SYS, RK_EC_EXIST));
    EXPECT_EQ(RK_MPI_SYS_UnBind(&vi_chn, &vpss_chn), RK_ERR_DEF(RK_ID_SYS, RK_EC_UNEXIST));
    VENC_PACK_S pack;
    VENC_STREAM_S st = {&pack, 1, 0};
    EXPECT_EQ(RK_MPI_VENC_GetStream(0, &st, 0), RK_ERR_VENC_BUF_EMPTY); // not receiving
    EXPECT_EQ(RK_MPI_VENC_GetStream(3, &st, 0), RK_ERR_DEF(RK_ID_VENC, RK_EC_UNEXIST));
    EXPECT_EQ(RK_MPI_VI_EnableChn(8, 0), RK_ERR_DEF(RK_ID_VI, RK_EC_EXIST));
    EXPECT_EQ(RK_MPI_VI_EnableChn(8, 1), RK_ERR_DEF(RK_ID_VI, RK_EC_NOT_CONFIG));
    // An injected failure, with its own code.
    ASSERT_EQ(stub_fail_set("RK_MPI_VENC_DestroyChn=0x1234*1"), 0);
    EXPECT_EQ(RK_MPI_VENC_DestroyChn(0), 0x1234);
    EXPECT_EQ(RK_MPI_VENC_DestroyChn(0), RK_SUCCESS);
    // A block of the caller's memory: its address, or none when that call fails.
    RK_U8 mem[64];
    MB_EXT_CONFIG_S ext = {mem, sizeof mem, nullptr, nullptr};
    MB_BLK blk = MB_INVALID_HANDLE;
    ASSERT_EQ(RK_MPI_SYS_CreateMB(&blk, &ext), RK_SUCCESS);
    EXPECT_EQ(RK_MPI_MB_Handle2VirAddr(blk), (void *)mem);
    EXPECT_EQ(RK_MPI_MB_GetSize(blk), sizeof mem);
    ASSERT_EQ(stub_fail_set("RK_MPI_MB_Handle2VirAddr*1"), 0);
    EXPECT_EQ(RK_MPI_MB_Handle2VirAddr(blk), nullptr);
    EXPECT_EQ(RK_MPI_SYS_Free(blk), RK_SUCCESS);
    rk_stub_state_t s;
    rk_stub_state(&s);
    EXPECT_EQ(s.venc_created, 0);
    EXPECT_EQ(s.vi_enabled, 1);
    EXPECT_EQ(s.vpss_started, 1);
}

TEST(RockitCapture, MissingCaptureDeviceCannotBeEnabled)
{
    ASSERT_EQ(RK_MPI_SYS_Init(), RK_SUCCESS);
    VI_CHN_ATTR_S vi;
    memset(&vi, 0, sizeof vi);
    vi.stSize = {1920, 1080};
    vi.enPixelFormat = RK_FMT_RGB888;
    strcpy(vi.stIspOpt.aEntityName, "/dev/video9");
    ASSERT_EQ(RK_MPI_VI_SetChnAttr(8, 0, &vi), RK_SUCCESS);
    EXPECT_EQ(RK_MPI_VI_EnableChn(8, 0), RK_ERR_DEF(RK_ID_VI, RK_EC_UNEXIST));
    RK_MPI_SYS_Exit();
    EXPECT_EQ(RK_MPI_VI_SetChnAttr(8, 0, &vi), RK_ERR_DEF(RK_ID_VI, RK_EC_NOTREADY));
}
