// Media framework stand-in: the video processing (scaler) group and channel,
// which converts and scales frames (here with swscale) for the encoder.
#pragma once
#include "rk_mpi_sys.h"

typedef RK_S32 VPSS_GRP;
typedef RK_S32 VPSS_CHN;

typedef struct {
    RK_U32 u32MaxW;
    RK_U32 u32MaxH;
    PIXEL_FORMAT_E enPixelFormat; // input format
    FRAME_RATE_CTRL_S stFrameRate;
} VPSS_GRP_ATTR_S;

typedef enum {
    VPSS_CHN_MODE_USER = 0,
    VPSS_CHN_MODE_AUTO = 1,
} VPSS_CHN_MODE_E;

typedef struct {
    VPSS_CHN_MODE_E enChnMode;
    RK_U32 u32Width;
    RK_U32 u32Height;
    PIXEL_FORMAT_E enPixelFormat; // output format
    FRAME_RATE_CTRL_S stFrameRate;
    RK_U32 u32Depth;       // frames queued for GetChnFrame; 0: only for a waiting caller
    RK_U32 u32FrameBufCnt; // output buffers
} VPSS_CHN_ATTR_S;

RK_S32 RK_MPI_VPSS_CreateGrp(VPSS_GRP grp, const VPSS_GRP_ATTR_S *pstGrpAttr);
RK_S32 RK_MPI_VPSS_DestroyGrp(VPSS_GRP grp);
RK_S32 RK_MPI_VPSS_StartGrp(VPSS_GRP grp);
RK_S32 RK_MPI_VPSS_StopGrp(VPSS_GRP grp);
RK_S32 RK_MPI_VPSS_SetChnAttr(VPSS_GRP grp, VPSS_CHN chn, const VPSS_CHN_ATTR_S *pstChnAttr);
RK_S32 RK_MPI_VPSS_EnableChn(VPSS_GRP grp, VPSS_CHN chn);
RK_S32 RK_MPI_VPSS_DisableChn(VPSS_GRP grp, VPSS_CHN chn);
// Takes the next output frame (waits up to s32MilliSec, -1 without end).
RK_S32 RK_MPI_VPSS_GetChnFrame(VPSS_GRP grp, VPSS_CHN chn, VIDEO_FRAME_INFO_S *pstFrame, RK_S32 s32MilliSec);
RK_S32 RK_MPI_VPSS_ReleaseChnFrame(VPSS_GRP grp, VPSS_CHN chn, const VIDEO_FRAME_INFO_S *pstFrame);
