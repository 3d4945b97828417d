// Media framework stand-in: the video encoder channel (H.264 on libx264, H.265 on
// libx265): attributes, rate control, GOP, IDR request, one pack per frame.
#pragma once
#include "rk_mpi_sys.h"

typedef RK_S32 VENC_CHN;

typedef struct {
    RK_CODEC_ID_E enType;
    RK_U32 u32MaxPicWidth;
    RK_U32 u32MaxPicHeight;
    PIXEL_FORMAT_E enPixelFormat;
    RK_U32 enMirror;
    RK_U32 u32Profile;
    RK_BOOL bByFrame;
    RK_U32 u32BufSize;      // bytes of stream buffer
    RK_U32 u32PicWidth;
    RK_U32 u32PicHeight;
    RK_U32 u32VirWidth;
    RK_U32 u32VirHeight;
    RK_U32 u32StreamBufCnt; // packs held at most (queued and fetched)
} VENC_ATTR_S;

typedef enum {
    VENC_RC_MODE_H264VBR = 2,
    VENC_RC_MODE_H265VBR = 9,
} VENC_RC_MODE_E;

typedef struct {
    RK_U32 u32Gop;
    RK_U32 u32SrcFrameRateNum;
    RK_U32 u32SrcFrameRateDen;
    RK_U32 fr32DstFrameRateNum;
    RK_U32 fr32DstFrameRateDen;
    RK_U32 u32BitRate;    // kbit/s
    RK_U32 u32MaxBitRate; // kbit/s
    RK_U32 u32MinBitRate; // kbit/s
    RK_U32 u32StatTime;
} VENC_VBR_S;
typedef VENC_VBR_S VENC_H264_VBR_S;
typedef VENC_VBR_S VENC_H265_VBR_S;

typedef struct {
    VENC_RC_MODE_E enRcMode;
    union {
        VENC_H264_VBR_S stH264Vbr;
        VENC_H265_VBR_S stH265Vbr;
    };
} VENC_RC_ATTR_S;

typedef enum {
    VENC_GOPMODE_INIT = 0,
    VENC_GOPMODE_NORMALP = 1,
} VENC_GOP_MODE_E;

typedef struct {
    VENC_GOP_MODE_E enGopMode;
    RK_S32 s32VirIdrLen;
} VENC_GOP_ATTR_S;

typedef struct {
    VENC_ATTR_S stVencAttr;
    VENC_RC_ATTR_S stRcAttr;
    VENC_GOP_ATTR_S stGopAttr;
} VENC_CHN_ATTR_S;

typedef struct {
    RK_U32 u32MinQp;
    RK_U32 u32MaxQp;
    RK_U32 u32MinIQp;
    RK_U32 u32MaxIQp;
} VENC_QP_RANGE_S;

typedef struct {
    RK_S32 s32FirstFrameStartQp;
    union {
        VENC_QP_RANGE_S stParamH264;
        VENC_QP_RANGE_S stParamH265;
    };
} VENC_RC_PARAM_S;

typedef struct {
    RK_BOOL bEnable;
} VENC_CHN_REF_BUF_SHARE_S;

typedef struct {
    RK_S32 s32RecvPicNum; // frames to encode; -1 without end
} VENC_RECV_PIC_PARAM_S;

typedef enum {
    H264E_NALU_BSLICE = 0,
    H264E_NALU_PSLICE = 1,
    H264E_NALU_ISLICE = 2,
    H264E_NALU_IDRSLICE = 5,
    H264E_NALU_SEI = 6,
    H264E_NALU_SPS = 7,
    H264E_NALU_PPS = 8,
} H264E_NALU_TYPE_E;

typedef enum {
    H265E_NALU_BSLICE = 0,
    H265E_NALU_PSLICE = 1,
    H265E_NALU_ISLICE = 2,
    H265E_NALU_IDRSLICE = 19,
    H265E_NALU_VPS = 32,
    H265E_NALU_SPS = 33,
    H265E_NALU_PPS = 34,
    H265E_NALU_SEI = 39,
} H265E_NALU_TYPE_E;

typedef union {
    H264E_NALU_TYPE_E enH264EType;
    H265E_NALU_TYPE_E enH265EType;
} VENC_DATA_TYPE_U;

// One encoded frame: an Annex B access unit (parameter sets before each IDR).
typedef struct {
    MB_BLK pMbBlk;
    RK_U32 u32Len;
    RK_U64 u64PTS;   // microseconds, the captured frame's time
    RK_BOOL bFrameEnd;
    RK_BOOL bStreamEnd;
    VENC_DATA_TYPE_U DataType;
    RK_U32 u32Offset; // start of the data inside the block
} VENC_PACK_S;

typedef struct {
    VENC_PACK_S *pstPack; // caller's pack records
    RK_U32 u32PackCount;  // in: records given; out: packs filled (1)
    RK_U32 u32Seq;
} VENC_STREAM_S;

RK_S32 RK_MPI_VENC_CreateChn(VENC_CHN chn, const VENC_CHN_ATTR_S *pstAttr);
RK_S32 RK_MPI_VENC_DestroyChn(VENC_CHN chn);
RK_S32 RK_MPI_VENC_GetRcParam(VENC_CHN chn, VENC_RC_PARAM_S *pstRcParam);
RK_S32 RK_MPI_VENC_SetRcParam(VENC_CHN chn, const VENC_RC_PARAM_S *pstRcParam);
RK_S32 RK_MPI_VENC_SetChnRefBufShareAttr(VENC_CHN chn, const VENC_CHN_REF_BUF_SHARE_S *pstAttr);
RK_S32 RK_MPI_VENC_StartRecvFrame(VENC_CHN chn, const VENC_RECV_PIC_PARAM_S *pstRecvParam);
RK_S32 RK_MPI_VENC_StopRecvFrame(VENC_CHN chn);
// Feeds one NV12 frame (waits up to s32MilliSec for room, -1 without end).
RK_S32 RK_MPI_VENC_SendFrame(VENC_CHN chn, const VIDEO_FRAME_INFO_S *pstFrame, RK_S32 s32MilliSec);
// Takes one pack (waits up to s32MilliSec, -1 without end); empty: the BUF_EMPTY code.
RK_S32 RK_MPI_VENC_GetStream(VENC_CHN chn, VENC_STREAM_S *pstStream, RK_S32 s32MilliSec);
RK_S32 RK_MPI_VENC_ReleaseStream(VENC_CHN chn, VENC_STREAM_S *pstStream);
RK_S32 RK_MPI_VENC_RequestIDR(VENC_CHN chn, RK_BOOL bInstant);

#define RK_ERR_VENC_BUF_EMPTY RK_ERR_DEF(RK_ID_VENC, RK_EC_BUF_EMPTY)
