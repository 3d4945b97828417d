// Media framework stand-in: the basic types, module ids, pixel formats, codec ids
// and error codes that every RK_MPI_* call of the goggles' programs shares.
#pragma once
#include <stdint.h>

typedef int32_t RK_S32;
typedef uint32_t RK_U32;
typedef int64_t RK_S64;
typedef uint64_t RK_U64;
typedef uint16_t RK_U16;
typedef uint8_t RK_U8;
typedef char RK_CHAR;
typedef void RK_VOID;
typedef enum { RK_FALSE = 0, RK_TRUE = 1 } RK_BOOL;

#define RK_SUCCESS 0

// Module ids as bindings and error codes carry them.
typedef enum {
    RK_ID_SYS = 1,
    RK_ID_MB = 2,
    RK_ID_VENC = 4,
    RK_ID_VPSS = 6,
    RK_ID_VI = 8,
    RK_ID_VO = 15,
    RK_ID_MMZ = 40,
} MOD_ID_E;

// One channel of one module: the end of a binding.
typedef struct {
    MOD_ID_E enModId;
    RK_S32 s32DevId;
    RK_S32 s32ChnId;
} MPP_CHN_S;

typedef struct {
    RK_U32 u32Width;
    RK_U32 u32Height;
} SIZE_S;

typedef struct {
    RK_S32 s32X;
    RK_S32 s32Y;
    RK_U32 u32Width;
    RK_U32 u32Height;
} RECT_S;

typedef enum {
    RK_FMT_YUV420SP = 0, // NV12: luma plane, then interleaved U/V at half resolution
    RK_FMT_RGB565 = 0x10000,   // one little-endian u16: red 15-11, green 10-5, blue 4-0
    RK_FMT_RGB888 = 0x10006,
    RK_FMT_BGRA8888 = 0x10012, // bytes B, G, R, A
} PIXEL_FORMAT_E;

typedef enum {
    RK_VIDEO_ID_AVC = 8,   // H.264
    RK_VIDEO_ID_HEVC = 12, // H.265
} RK_CODEC_ID_E;

// -1 in both: no frame-rate control.
typedef struct {
    RK_S32 s32SrcFrameRate;
    RK_S32 s32DstFrameRate;
} FRAME_RATE_CTRL_S;

// Error codes: 0xA0000000 | module << 16 | level 4 << 13 | cause.
#define RK_ERR_DEF(mod, cause) ((RK_S32)(0xA0000000u | ((RK_U32)(mod) << 16) | (4u << 13) | (RK_U32)(cause)))
enum {
    RK_EC_INVALID_CHNID = 2,
    RK_EC_ILLEGAL_PARAM = 3,
    RK_EC_EXIST = 4,
    RK_EC_UNEXIST = 5,
    RK_EC_NULL_PTR = 6,
    RK_EC_NOT_CONFIG = 7,
    RK_EC_NOT_SUPPORT = 8,
    RK_EC_NOT_PERM = 9,
    RK_EC_NOMEM = 12,
    RK_EC_BUF_EMPTY = 14,
    RK_EC_BUF_FULL = 15,
    RK_EC_NOTREADY = 16,
    RK_EC_BUSY = 18,
};
