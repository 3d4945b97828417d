// Media framework stand-in: the video output: device 0 with its public attributes
// and panel timing, video layers bound to it, and channels on a layer that show
// the frames sent to them.
#pragma once
#include "rk_mpi_sys.h"

typedef RK_S32 VO_DEV;
typedef RK_S32 VO_LAYER;
typedef RK_S32 VO_CHN;

// Panel timing; the active sizes are the panel's own (portrait panels are taller).
typedef struct {
    RK_U16 u16FrameRate;
    RK_U16 u16Hact;
    RK_U16 u16Vact;
} VO_SYNC_INFO_S;

typedef struct {
    RK_U32 u32BgColor;
    RK_U32 enIntfType; // interface flags (0x200: the goggles' panel interface)
    RK_U32 enIntfSync; // timing choice (48: the panel's own timing)
    VO_SYNC_INFO_S stSyncInfo;
} VO_PUB_ATTR_S;

typedef struct {
    RECT_S stDispRect;
    SIZE_S stImageSize;
    RK_U32 u32DispFrmRt;
    PIXEL_FORMAT_E enPixFormat;
    RK_BOOL bDoubleFrame;
} VO_VIDEO_LAYER_ATTR_S;

typedef enum { ROTATION_0 = 0, ROTATION_90 = 1, ROTATION_180 = 2, ROTATION_270 = 3 } ROTATION_E;
typedef enum { MIRROR_NONE = 0, MIRROR_HORIZONTAL = 1, MIRROR_VERTICAL = 2, MIRROR_BOTH = 3 } MIRROR_E;

typedef struct {
    RK_U32 u32Priority;
    RECT_S stRect; // on the panel, in the panel's own orientation
    RK_U32 u32FgAlpha;
    RK_U32 u32BgAlpha;
    ROTATION_E enRotation;
    MIRROR_E enMirror;
} VO_CHN_ATTR_S;

typedef enum { VO_LAYER_MODE_CURSOR = 0, VO_LAYER_MODE_GRAPHIC = 1, VO_LAYER_MODE_VIDEO = 2 } VO_LAYER_MODE_E;
typedef enum { VO_SPLICE_MODE_GPU = 0, VO_SPLICE_MODE_RGA = 1 } VO_SPLICE_MODE_E;

#define VO_MAX_LAYER_NUM 3
#define VO_MAX_CHN_NUM 2

RK_S32 RK_MPI_VO_SetPubAttr(VO_DEV dev, const VO_PUB_ATTR_S *pstPubAttr);
// The attributes set (all zero before) with the panel's timing filled in.
RK_S32 RK_MPI_VO_GetPubAttr(VO_DEV dev, VO_PUB_ATTR_S *pstPubAttr);
RK_S32 RK_MPI_VO_Enable(VO_DEV dev);
RK_S32 RK_MPI_VO_Disable(VO_DEV dev);

RK_S32 RK_MPI_VO_BindLayer(VO_LAYER layer, VO_DEV dev, VO_LAYER_MODE_E mode);
RK_S32 RK_MPI_VO_UnBindLayer(VO_LAYER layer, VO_DEV dev);
RK_S32 RK_MPI_VO_SetLayerAttr(VO_LAYER layer, const VO_VIDEO_LAYER_ATTR_S *pstLayerAttr);
RK_S32 RK_MPI_VO_SetLayerDispBufLen(VO_LAYER layer, RK_U32 u32BufLen);
RK_S32 RK_MPI_VO_SetLayerSpliceMode(VO_LAYER layer, VO_SPLICE_MODE_E mode);
RK_S32 RK_MPI_VO_EnableLayer(VO_LAYER layer);
RK_S32 RK_MPI_VO_DisableLayer(VO_LAYER layer);
// Puts the frames sent to the layer's channels on the panel at once.
RK_S32 RK_MPI_VO_SetLayerFlush(VO_LAYER layer);

RK_S32 RK_MPI_VO_SetChnAttr(VO_LAYER layer, VO_CHN chn, const VO_CHN_ATTR_S *pstChnAttr);
RK_S32 RK_MPI_VO_GetChnAttr(VO_LAYER layer, VO_CHN chn, VO_CHN_ATTR_S *pstChnAttr);
RK_S32 RK_MPI_VO_EnableChn(VO_LAYER layer, VO_CHN chn);
RK_S32 RK_MPI_VO_DisableChn(VO_LAYER layer, VO_CHN chn);
// Shows the frame on an enabled channel of an enabled layer; s32MilliSec bounds the
// wait for a free display buffer (-1: no bound). RGB565 and BGRA8888 frames.
RK_S32 RK_MPI_VO_SendFrame(VO_LAYER layer, VO_CHN chn, const VIDEO_FRAME_INFO_S *pstFrame, RK_S32 s32MilliSec);
