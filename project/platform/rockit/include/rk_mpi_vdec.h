// Media framework stand-in: the video decoder channel (H.264 and H.265 into NV12
// frames with 16-aligned stride and height) and the picture buffer size call.
#pragma once
#include "rk_mpi_sys.h"

typedef RK_S32 VDEC_CHN;

// Module id the decoder's error codes carry.
#define RK_ID_VDEC_CODE 5

typedef enum {
    VIDEO_MODE_STREAM = 0, // packets may split or join frames
    VIDEO_MODE_FRAME = 1,  // one whole frame per packet
} VIDEO_MODE_E;

typedef struct {
    RK_CODEC_ID_E enType;
    VIDEO_MODE_E enMode;
    RK_U32 u32PicWidth;
    RK_U32 u32PicHeight;
    RK_U32 u32StreamBufSize; // bytes of one packet at most
    RK_U32 u32FrameBufSize;  // bytes of one decoded frame (RK_MPI_CAL_VDEC_GetPicBufferSize)
    RK_U32 u32FrameBufCnt;   // decoded frames out at most (queued and held)
    RK_U32 u32StreamBufCnt;  // packets queued at most
    RK_U32 u32RefFrameNum;   // reference frames the stream may use
} VDEC_CHN_ATTR_S;

typedef struct {
    MB_BLK pMbBlk;
    RK_U32 u32Len;
    RK_U64 u64PTS;
    RK_BOOL bEndOfStream;
    RK_BOOL bEndOfFrame;
    RK_BOOL bBypassMbBlk;
} VDEC_STREAM_S;

typedef struct {
    RK_CODEC_ID_E enCodecType;
    RK_U32 u32Width;
    RK_U32 u32Height;
    PIXEL_FORMAT_E enPixelFormat;
} VDEC_PIC_BUF_ATTR_S;

typedef struct {
    RK_U32 u32MBSize;    // bytes of one frame buffer
    RK_U32 u32VirWidth;  // stride the decoder writes with
    RK_U32 u32VirHeight; // luma rows in memory
} MB_PIC_CAL_S;

RK_S32 RK_MPI_CAL_VDEC_GetPicBufferSize(const VDEC_PIC_BUF_ATTR_S *pstPicBufAttr, MB_PIC_CAL_S *pstPicCal);

RK_S32 RK_MPI_VDEC_CreateChn(VDEC_CHN chn, const VDEC_CHN_ATTR_S *pstAttr);
RK_S32 RK_MPI_VDEC_DestroyChn(VDEC_CHN chn);
RK_S32 RK_MPI_VDEC_StartRecvStream(VDEC_CHN chn);
RK_S32 RK_MPI_VDEC_StopRecvStream(VDEC_CHN chn);
// Decodes the packet (its block may be freed as soon as the call returns);
// s32MilliSec bounds the wait for room (-1: for ever).
RK_S32 RK_MPI_VDEC_SendStream(VDEC_CHN chn, const VDEC_STREAM_S *pstStream, RK_S32 s32MilliSec);
// The oldest decoded frame; give it back with RK_MPI_VDEC_ReleaseFrame. Decoding
// happens inside SendStream, so an empty queue stays empty until more stream comes:
// the call does not wait (s32MilliSec bounds only an injected stall).
RK_S32 RK_MPI_VDEC_GetFrame(VDEC_CHN chn, VIDEO_FRAME_INFO_S *pstFrameInfo, RK_S32 s32MilliSec);
RK_S32 RK_MPI_VDEC_ReleaseFrame(VDEC_CHN chn, const VIDEO_FRAME_INFO_S *pstFrameInfo);

// Stand-in only: an injected failure code of VDEC_STUB_STALL makes a call wait out
// its time-out and report nothing there (no room, no frame); VDEC_STUB_HANG makes
// it never return.
#define VDEC_STUB_STALL 1
#define VDEC_STUB_HANG 2
