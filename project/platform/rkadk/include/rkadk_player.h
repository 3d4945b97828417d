// Player library stand-in (RKADK's player calls, declared by us): one MP4 file
// demuxed and decoded on the player's own thread, its frames paced by their time
// stamps and shown on video-output device 0, layer 0, channel 0; events go to the
// caller's callback from that thread.
#pragma once
#include "rk_common.h"

typedef void *RKADK_MW_PTR;
typedef int RKADK_S32;
typedef unsigned int RKADK_U32;
typedef long long RKADK_S64;

typedef enum {
    RKADK_PLAYER_EVENT_PREPARED = 1,
    RKADK_PLAYER_EVENT_STARTED = 2,
    RKADK_PLAYER_EVENT_PAUSED = 3,
    RKADK_PLAYER_EVENT_STOPPED = 4,
    RKADK_PLAYER_EVENT_EOF = 5,
    RKADK_PLAYER_EVENT_SOF = 6,
    RKADK_PLAYER_EVENT_SEEK_END = 7,
    RKADK_PLAYER_EVENT_ERROR = 8,
} RKADK_PLAYER_EVENT_E;

typedef void (*RKADK_PLAYER_EVENT_FN)(RKADK_MW_PTR pPlayer, RKADK_PLAYER_EVENT_E enEvent, void *pData);

typedef struct {
    RKADK_U32 u32FrameBufCnt;  // decoder frame buffers (at least 3)
    RKADK_U32 u32StreamBufCnt; // packets queued for the decoder
} RKADK_PLAYER_VDEC_CFG_S;

typedef struct {
    RKADK_U32 u32ImgWidth, u32ImgHeight;   // picture size shown
    RKADK_U32 u32DispX, u32DispY;          // channel rectangle on the panel
    RKADK_U32 u32DispWidth, u32DispHeight;
    RKADK_U32 bMirror;                     // horizontal
    RKADK_U32 bFlip;                       // vertical
    RKADK_U32 u32Rotation;                 // 0..3 quarter turns
    RKADK_U32 enVoLayerMode;               // the layer's mode (2: video)
    RKADK_U32 u32DispBufLen;               // display buffers of the layer
    RKADK_U32 enIntfSync;                  // the device's timing choice (48: the panel's own)
    RKADK_U32 u32VoDev, u32VoLayer, u32VoChn;
    RKADK_U32 bSetUpVo;                    // 1: the player enables the device, layer and channel
} RKADK_PLAYER_VO_CFG_S;

typedef struct {
    RKADK_U32 bEnableVideo;
    RKADK_U32 bEnableAudio; // audio is not supported: 0
    RKADK_PLAYER_EVENT_FN pfnPlayerCallback;
    RKADK_PLAYER_VDEC_CFG_S stVdecCfg;
    RKADK_PLAYER_VO_CFG_S stVoCfg;
} RKADK_PLAYER_CFG_S;

RKADK_S32 RKADK_MPI_SYS_Init(void);
RKADK_S32 RKADK_MPI_SYS_Exit(void);

RKADK_S32 RKADK_PLAYER_Create(RKADK_MW_PTR *ppPlayer, const RKADK_PLAYER_CFG_S *pstPlayCfg);
RKADK_S32 RKADK_PLAYER_Destroy(RKADK_MW_PTR pPlayer);
RKADK_S32 RKADK_PLAYER_SetDataSource(RKADK_MW_PTR pPlayer, const char *pszfilePath);
// Opens the source and the decoder; the device, layer and channel when bSetUpVo.
RKADK_S32 RKADK_PLAYER_Prepare(RKADK_MW_PTR pPlayer);
RKADK_S32 RKADK_PLAYER_Play(RKADK_MW_PTR pPlayer);
RKADK_S32 RKADK_PLAYER_Pause(RKADK_MW_PTR pPlayer);
RKADK_S32 RKADK_PLAYER_Stop(RKADK_MW_PTR pPlayer);
// Asynchronous: SEEK_END (or ERROR) follows on the player's thread.
RKADK_S32 RKADK_PLAYER_Seek(RKADK_MW_PTR pPlayer, RKADK_S64 s64TimeInMs);
RKADK_S32 RKADK_PLAYER_GetDuration(RKADK_MW_PTR pPlayer, RKADK_U32 *pDuration);
RKADK_S32 RKADK_PLAYER_GetCurrentPosition(RKADK_MW_PTR pPlayer, RKADK_S64 *pCurrentTimeMs);

// Stand-in only. Each call above can be made to fail (stub_fail.h, by its name),
// and with the code RKADK_STUB_HANG it never returns. "RKADK_PLAYER_frame" acts on
// every frame the thread is about to show: RKADK_STUB_STALL freezes playback there
// (the position stops), any other code sends the ERROR event.
#define RKADK_STUB_STALL 1
#define RKADK_STUB_HANG 2
