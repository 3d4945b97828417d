// Building and tearing down the recorder's chain VI pipe 8 -> VPSS group 0 ->
// VENC channel 0 on the media framework, and replacing the encoder channel alone
// for a codec switch.
#include "rec_log.h"
#include "rec_pipe.h"

#include "rk_mpi.h"

#include <atomic>
#include <string.h>

enum {
    REC_VI_PIPE = 8,
    REC_VI_CHN = 0,
    REC_VPSS_GRP = 0,
    REC_VPSS_CHN = 0,
    REC_VENC_CHN = 0,
    REC_WIDTH = 1920,
    REC_HEIGHT = 1080,
    REC_FPS = 60,
    REC_GOP = 30,
    REC_BITRATE_KBPS = 4000,
    REC_MAX_BITRATE_KBPS = 6000,
    REC_MIN_BITRATE_KBPS = 200,
    REC_MIN_QP = 10,
};
#define REC_VI_ENTITY "/dev/video1"

static const MPP_CHN_S rec_pipe_vi = {RK_ID_VI, REC_VI_PIPE, REC_VI_CHN};
static const MPP_CHN_S rec_pipe_vpss = {RK_ID_VPSS, REC_VPSS_GRP, REC_VPSS_CHN};
static const MPP_CHN_S rec_pipe_venc = {RK_ID_VENC, 0, REC_VENC_CHN};

static struct {
    std::atomic<int> codec{REC_CODEC_H264}; // read by the encoder thread
    bool venc_exists = false;
} rec_pipe;

const char *rec_codec_name(int codec)
{
    return codec == REC_CODEC_H265 ? "H.265" : "H.264";
}

int rec_pipe_codec(void)
{
    return rec_pipe.codec;
}

int venc_create(int codec)
{
    VENC_CHN_ATTR_S attr;
    memset(&attr, 0, sizeof attr);
    const bool h265 = codec == REC_CODEC_H265;
    VENC_ATTR_S &v = attr.stVencAttr;
    v.enType = h265 ? RK_VIDEO_ID_HEVC : RK_VIDEO_ID_AVC;
    v.u32MaxPicWidth = v.u32PicWidth = v.u32VirWidth = REC_WIDTH;
    v.u32MaxPicHeight = v.u32PicHeight = v.u32VirHeight = REC_HEIGHT;
    v.enPixelFormat = RK_FMT_YUV420SP;
    v.u32BufSize = REC_WIDTH * REC_HEIGHT / 2;
    v.u32StreamBufCnt = 4;
    attr.stRcAttr.enRcMode = h265 ? VENC_RC_MODE_H265VBR : VENC_RC_MODE_H264VBR;
    VENC_VBR_S &r = h265 ? attr.stRcAttr.stH265Vbr : attr.stRcAttr.stH264Vbr;
    r.u32Gop = REC_GOP;
    r.u32SrcFrameRateNum = REC_FPS;
    r.u32SrcFrameRateDen = 1;
    r.fr32DstFrameRateNum = REC_FPS;
    r.fr32DstFrameRateDen = 1;
    r.u32BitRate = REC_BITRATE_KBPS;
    r.u32MaxBitRate = REC_MAX_BITRATE_KBPS;
    r.u32MinBitRate = REC_MIN_BITRATE_KBPS;
    attr.stGopAttr.enGopMode = VENC_GOPMODE_NORMALP;

    RK_S32 ret = RK_MPI_VENC_CreateChn(REC_VENC_CHN, &attr);
    if (ret != RK_SUCCESS) {
        rec_err(REC_TAG_PIPE, "RK_MPI_VENC_CreateChn failed: %#x\n", ret);
        return -1;
    }
    // These three are not checked: the channel works with the defaults.
    VENC_RC_PARAM_S rc;
    memset(&rc, 0, sizeof rc);
    RK_MPI_VENC_GetRcParam(REC_VENC_CHN, &rc);
    if (h265)
        rc.stParamH265.u32MinQp = REC_MIN_QP;
    else
        rc.stParamH264.u32MinQp = REC_MIN_QP;
    RK_MPI_VENC_SetRcParam(REC_VENC_CHN, &rc);
    VENC_CHN_REF_BUF_SHARE_S share = {RK_TRUE};
    RK_MPI_VENC_SetChnRefBufShareAttr(REC_VENC_CHN, &share);
    VENC_RECV_PIC_PARAM_S recv = {-1};
    RK_MPI_VENC_StartRecvFrame(REC_VENC_CHN, &recv);
    rec_pipe.venc_exists = true;
    rec_log(REC_TAG_PIPE, "VENC chn %d created (%s VBR %dKbps %dx%d@%d)\n", REC_VENC_CHN, rec_codec_name(codec),
            REC_MAX_BITRATE_KBPS, REC_WIDTH, REC_HEIGHT, REC_FPS);
    return 0;
}

static void venc_destroy(void)
{
    if (!rec_pipe.venc_exists)
        return;
    RK_MPI_VENC_StopRecvFrame(REC_VENC_CHN);
    RK_MPI_VENC_DestroyChn(REC_VENC_CHN);
    rec_pipe.venc_exists = false;
}

static int pipeline_vi(void)
{
    rec_log(REC_TAG_PIPE, "using virtual pipe %d (no ISP, FPGA CSI direct)\n", REC_VI_PIPE);
    VI_CHN_ATTR_S vi;
    memset(&vi, 0, sizeof vi);
    vi.stSize = {REC_WIDTH, REC_HEIGHT};
    vi.enPixelFormat = RK_FMT_RGB888;
    vi.u32Depth = 1;
    vi.stIspOpt.u32BufCount = 3;
    vi.stIspOpt.enMemoryType = VI_V4L2_MEMORY_TYPE_DMABUF;
    snprintf(vi.stIspOpt.aEntityName, sizeof vi.stIspOpt.aEntityName, "%s", REC_VI_ENTITY);
    vi.stIspOpt.stMaxSize = {REC_WIDTH, REC_HEIGHT};
    rec_log(REC_TAG_PIPE, "VI using virtual pipe %d, entity: %s\n", REC_VI_PIPE, vi.stIspOpt.aEntityName);
    RK_S32 ret = RK_MPI_VI_SetChnAttr(REC_VI_PIPE, REC_VI_CHN, &vi);
    if (ret != RK_SUCCESS) {
        rec_err(REC_TAG_PIPE, "RK_MPI_VI_SetChnAttr failed: %#x\n", ret);
        return -1;
    }
    ret = RK_MPI_VI_EnableChn(REC_VI_PIPE, REC_VI_CHN);
    if (ret != RK_SUCCESS) {
        rec_err(REC_TAG_PIPE, "RK_MPI_VI_EnableChn failed: %#x\n", ret);
        return -1;
    }
    rec_log(REC_TAG_PIPE, "VI chn %d enabled (%dx%d RGB888, pipe=%d)\n", REC_VI_CHN, REC_WIDTH, REC_HEIGHT,
            REC_VI_PIPE);
    return 0;
}

static int pipeline_vpss(void)
{
    VPSS_GRP_ATTR_S grp;
    memset(&grp, 0, sizeof grp);
    grp.u32MaxW = REC_WIDTH;
    grp.u32MaxH = REC_HEIGHT;
    grp.enPixelFormat = RK_FMT_RGB888;
    grp.stFrameRate = {-1, -1};
    RK_S32 ret = RK_MPI_VPSS_CreateGrp(REC_VPSS_GRP, &grp);
    if (ret != RK_SUCCESS) {
        rec_err(REC_TAG_PIPE, "RK_MPI_VPSS_CreateGrp failed: %#x\n", ret);
        return -1;
    }
    VPSS_CHN_ATTR_S chn;
    memset(&chn, 0, sizeof chn);
    chn.enChnMode = VPSS_CHN_MODE_USER;
    chn.u32Width = REC_WIDTH;
    chn.u32Height = REC_HEIGHT;
    chn.enPixelFormat = RK_FMT_YUV420SP;
    chn.stFrameRate = {-1, -1};
    chn.u32Depth = 0;
    chn.u32FrameBufCnt = 3;
    ret = RK_MPI_VPSS_SetChnAttr(REC_VPSS_GRP, REC_VPSS_CHN, &chn);
    if (ret != RK_SUCCESS) {
        rec_err(REC_TAG_PIPE, "RK_MPI_VPSS_SetChnAttr failed: %#x\n", ret);
        return -1;
    }
    ret = RK_MPI_VPSS_EnableChn(REC_VPSS_GRP, REC_VPSS_CHN);
    if (ret != RK_SUCCESS) {
        rec_err(REC_TAG_PIPE, "RK_MPI_VPSS_EnableChn failed: %#x\n", ret);
    } else {
        ret = RK_MPI_VPSS_StartGrp(REC_VPSS_GRP);
        if (ret != RK_SUCCESS)
            rec_err(REC_TAG_PIPE, "RK_MPI_VPSS_StartGrp failed: %#x\n", ret);
    }
    if (ret != RK_SUCCESS) {
        RK_MPI_VPSS_DisableChn(REC_VPSS_GRP, REC_VPSS_CHN);
        RK_MPI_VPSS_DestroyGrp(REC_VPSS_GRP);
        return -1;
    }
    rec_log(REC_TAG_PIPE, "VPSS grp %d chn %d enabled (RGB888 -> YUV420SP)\n", REC_VPSS_GRP, REC_VPSS_CHN);
    return 0;
}

int pipeline_init(int codec)
{
    rec_pipe.codec = codec;
    rec_log(REC_TAG_PIPE, "initializing video pipeline (codec=%s)...\n", rec_codec_name(codec));
    RK_S32 ret = RK_MPI_SYS_Init();
    if (ret != RK_SUCCESS) {
        rec_err(REC_TAG_PIPE, "RK_MPI_SYS_Init failed: %#x\n", ret);
        return -1;
    }
    if (pipeline_vi() || pipeline_vpss() || venc_create(codec))
        return -1;
    ret = RK_MPI_SYS_Bind(&rec_pipe_vi, &rec_pipe_vpss);
    if (ret != RK_SUCCESS) {
        rec_err(REC_TAG_PIPE, "Bind VI(%d) -> VPSS(%d:%d) failed: %#x\n", REC_VI_PIPE, REC_VPSS_GRP, REC_VPSS_CHN, ret);
        return -1;
    }
    ret = RK_MPI_SYS_Bind(&rec_pipe_vpss, &rec_pipe_venc);
    if (ret != RK_SUCCESS) {
        rec_err(REC_TAG_PIPE, "Bind VPSS(%d:%d) -> VENC(%d) failed: %#x\n", REC_VPSS_GRP, REC_VPSS_CHN, REC_VENC_CHN,
                ret);
        RK_MPI_SYS_UnBind(&rec_pipe_vi, &rec_pipe_vpss);
        return -1;
    }
    rec_log(REC_TAG_PIPE, "Bound VI(%d) -> VPSS(%d:%d) -> VENC(%d)\n", REC_VI_PIPE, REC_VPSS_GRP, REC_VPSS_CHN,
            REC_VENC_CHN);
    rec_log(REC_TAG_PIPE, "video pipeline init done\n");
    return 0;
}

int pipeline_deinit(void)
{
    rec_log(REC_TAG_PIPE, "deinitializing video pipeline...\n");
    RK_MPI_SYS_UnBind(&rec_pipe_vpss, &rec_pipe_venc);
    RK_MPI_SYS_UnBind(&rec_pipe_vi, &rec_pipe_vpss);
    venc_destroy();
    RK_MPI_VPSS_StopGrp(REC_VPSS_GRP);
    RK_MPI_VPSS_DisableChn(REC_VPSS_GRP, REC_VPSS_CHN);
    RK_MPI_VPSS_DestroyGrp(REC_VPSS_GRP);
    RK_MPI_VI_DisableChn(REC_VI_PIPE, REC_VI_CHN);
    RK_MPI_SYS_Exit();
    rec_log(REC_TAG_PIPE, "video pipeline deinit done\n");
    return 0;
}

int venc_reinit(int codec)
{
    rec_log(REC_TAG_PIPE, "unbinding VPSS→VENC for codec switch\n");
    RK_MPI_SYS_UnBind(&rec_pipe_vpss, &rec_pipe_venc);
    RK_MPI_VENC_StopRecvFrame(REC_VENC_CHN);
    RK_MPI_VENC_DestroyChn(REC_VENC_CHN);
    rec_pipe.venc_exists = false;
    rec_log(REC_TAG_PIPE, "re-creating VENC channel (codec=%s)\n", rec_codec_name(codec));
    if (venc_create(codec)) {
        rec_err(REC_TAG_PIPE, "VENC re-init failed (channel left destroyed)\n");
        return -1;
    }
    if (RK_MPI_SYS_Bind(&rec_pipe_vpss, &rec_pipe_venc) != RK_SUCCESS) {
        rec_err(REC_TAG_PIPE, "Bind VPSS→VENC failed\n");
        return -1;
    }
    rec_pipe.codec = codec;
    rec_log(REC_TAG_PIPE, "VENC channel re-created OK\n");
    return 0;
}
