// Media framework stand-in: system init and exit, bindings between module
// channels, media blocks (MB) and the video frame record that moves between them.
#pragma once
#include "rk_common.h"

// A media block: one piece of frame or stream memory, reference counted.
typedef void *MB_BLK;
#define MB_INVALID_HANDLE ((MB_BLK)0)

typedef struct {
    MB_BLK pMbBlk;
    RK_U32 u32Width;
    RK_U32 u32Height;
    RK_U32 u32VirWidth;  // row stride in pixels (for NV12 also the bytes of a luma row)
    RK_U32 u32VirHeight; // rows of the luma plane in memory; the chroma plane follows
    PIXEL_FORMAT_E enPixelFormat;
    RK_U64 u64PTS;       // capture time, microseconds on CLOCK_MONOTONIC
    RK_U32 u32TimeRef;   // frame number at the source
} VIDEO_FRAME_S;

typedef struct {
    VIDEO_FRAME_S stVFrame;
} VIDEO_FRAME_INFO_S;

RK_S32 RK_MPI_SYS_Init(void);
// Tears down every module object still alive and ends the framework.
RK_S32 RK_MPI_SYS_Exit(void);
// Frames produced on src go to dst; one binding per source channel.
RK_S32 RK_MPI_SYS_Bind(const MPP_CHN_S *pstSrcChn, const MPP_CHN_S *pstDestChn);
RK_S32 RK_MPI_SYS_UnBind(const MPP_CHN_S *pstSrcChn, const MPP_CHN_S *pstDestChn);

// Memory given by the caller wrapped in a block; pFreeCB (when set) runs when
// the last reference goes.
typedef RK_S32 (*RK_MPI_MB_FREE_CB)(void *pOpaque);
typedef struct {
    RK_U8 *pu8VirAddr;
    RK_U64 u64Size;
    RK_MPI_MB_FREE_CB pFreeCB;
    RK_VOID *pOpaque;
} MB_EXT_CONFIG_S;

RK_S32 RK_MPI_SYS_CreateMB(MB_BLK *pBlk, const MB_EXT_CONFIG_S *pstMbExtConfig);
// Drops the caller's reference of a block.
RK_S32 RK_MPI_SYS_Free(MB_BLK blk);
RK_S32 RK_MPI_SYS_MmzFlushCache(MB_BLK blk, RK_BOOL bReadOnly);
RK_VOID *RK_MPI_MB_Handle2VirAddr(MB_BLK blk);
RK_U64 RK_MPI_MB_GetSize(MB_BLK blk);
RK_S32 RK_MPI_MB_ReleaseMB(MB_BLK blk);
