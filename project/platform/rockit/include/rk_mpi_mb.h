// Media framework stand-in: pools of equal media blocks made by the caller, as
// the decoder's frame buffers and the player's overlay buffers use them.
#pragma once
#include "rk_mpi_sys.h"

typedef RK_U32 MB_POOL;
#define MB_INVALID_POOLID ((MB_POOL)-1)

typedef struct {
    RK_U64 u64MBSize;
    RK_U32 u32MBCnt;
    RK_U32 enRemapMode;  // cached or not: no difference here
    RK_U32 enAllocType;
    RK_BOOL bPreAlloc;
} MB_POOL_CONFIG_S;

// A pool of u32MBCnt blocks of u64MBSize bytes; MB_INVALID_POOLID on failure.
MB_POOL RK_MPI_MB_CreatePool(const MB_POOL_CONFIG_S *pstMbPoolCfg);
// Blocks still taken are freed when they are released.
RK_S32 RK_MPI_MB_DestroyPool(MB_POOL pool);
// A free block of the pool (give it back with RK_MPI_MB_ReleaseMB); null when all
// are taken or u64Size exceeds the pool's block size. bBlock is not honoured: no wait.
MB_BLK RK_MPI_MB_GetMB(MB_POOL pool, RK_U64 u64Size, RK_BOOL bBlock);
