// Media framework stand-in: the video input (capture) channel. Here the FPGA's
// MIPI picture is a synthetic source; its capture device file says whether it sends.
#pragma once
#include "rk_mpi_sys.h"

typedef RK_S32 VI_PIPE;
typedef RK_S32 VI_CHN;

typedef enum {
    VI_V4L2_MEMORY_TYPE_MMAP = 1,
    VI_V4L2_MEMORY_TYPE_USERPTR = 2,
    VI_V4L2_MEMORY_TYPE_OVERLAY = 3,
    VI_V4L2_MEMORY_TYPE_DMABUF = 4,
} VI_V4L2_MEMORY_TYPE;

#define MAX_VI_ENTITY_NAME_LEN 32

typedef struct {
    RK_U32 u32BufCount;                       // capture buffers in flight
    VI_V4L2_MEMORY_TYPE enMemoryType;
    RK_CHAR aEntityName[MAX_VI_ENTITY_NAME_LEN]; // capture device, e.g. "/dev/video1"
    SIZE_S stMaxSize;
} VI_ISP_OPT_S;

typedef struct {
    SIZE_S stSize;
    PIXEL_FORMAT_E enPixelFormat;
    RK_U32 u32Depth; // frames kept for the user (not used by bound channels)
    VI_ISP_OPT_S stIspOpt;
    FRAME_RATE_CTRL_S stFrameRate;
} VI_CHN_ATTR_S;

RK_S32 RK_MPI_VI_SetChnAttr(VI_PIPE viPipe, VI_CHN viChn, const VI_CHN_ATTR_S *pstChnAttr);
RK_S32 RK_MPI_VI_EnableChn(VI_PIPE viPipe, VI_CHN viChn);
RK_S32 RK_MPI_VI_DisableChn(VI_PIPE viPipe, VI_CHN viChn);
