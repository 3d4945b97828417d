// Media framework stand-in: media memory (MMZ): blocks the video output and the 2D
// copier can reach, each with a virtual address and a file descriptor.
#pragma once
#include "rk_mpi_sys.h"

#define RK_MMZ_ALLOC_TYPE_CMA 0x0
#define RK_MMZ_ALLOC_CACHEABLE 0x0
#define RK_MMZ_ALLOC_UNCACHEABLE 0x1

RK_S32 RK_MPI_MMZ_Alloc(MB_BLK *pBlk, RK_U32 u32Len, RK_U32 u32Flags);
RK_S32 RK_MPI_MMZ_Free(MB_BLK blk);
RK_VOID *RK_MPI_MMZ_Handle2VirAddr(MB_BLK blk);
// The block's descriptor (owned by the block), or -1.
RK_S32 RK_MPI_MMZ_Handle2Fd(MB_BLK blk);
RK_U64 RK_MPI_MMZ_GetSize(MB_BLK blk);
