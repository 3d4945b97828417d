// Media blocks of the stand-in: reference-counted memory, plain, wrapped from the
// caller's memory, or drawn from a fixed pool of equal buffers.
#include "rk_internal.h"

#include <atomic>
#include <mutex>
#include <stdlib.h>
#include <vector>

namespace {
struct mb_block {
    std::atomic<int> refs{1};
    RK_U8 *vir = nullptr;
    RK_U64 size = 0;
    std::shared_ptr<mb_pool> pool; // set while the block is out of its pool
    MB_EXT_CONFIG_S ext{};         // caller's memory when ext.pu8VirAddr is set
};
}

struct mb_pool {
    std::mutex lock;
    std::vector<mb_block *> idle;
    bool closed = false;
};

static void mb_free_block(mb_block *b)
{
    if (b->ext.pu8VirAddr) {
        if (b->ext.pFreeCB)
            b->ext.pFreeCB(b->ext.pOpaque);
    } else {
        free(b->vir);
    }
    delete b;
}

MB_BLK mb_alloc(size_t size)
{
    RK_U8 *vir = (RK_U8 *)malloc(size ? size : 1);
    if (!vir)
        return MB_INVALID_HANDLE;
    mb_block *b = new mb_block;
    b->vir = vir;
    b->size = size;
    return b;
}

void mb_ref(MB_BLK blk)
{
    if (blk)
        ((mb_block *)blk)->refs++;
}

void mb_unref(MB_BLK blk)
{
    mb_block *b = (mb_block *)blk;
    if (!b || --b->refs > 0)
        return;
    std::shared_ptr<mb_pool> pool = std::move(b->pool);
    if (pool) {
        std::lock_guard<std::mutex> g(pool->lock);
        if (!pool->closed) {
            pool->idle.push_back(b);
            return;
        }
    }
    mb_free_block(b);
}

std::shared_ptr<mb_pool> mb_pool_create(size_t size, int count)
{
    auto pool = std::make_shared<mb_pool>();
    for (int i = 0; i < count; i++) {
        mb_block *b = (mb_block *)mb_alloc(size);
        if (!b) {
            mb_pool_close(pool);
            return nullptr;
        }
        pool->idle.push_back(b);
    }
    return pool;
}

MB_BLK mb_pool_get(const std::shared_ptr<mb_pool> &pool)
{
    std::lock_guard<std::mutex> g(pool->lock);
    if (pool->closed || pool->idle.empty())
        return MB_INVALID_HANDLE;
    mb_block *b = pool->idle.back();
    pool->idle.pop_back();
    b->refs = 1;
    b->pool = pool;
    return b;
}

void mb_pool_close(const std::shared_ptr<mb_pool> &pool)
{
    std::vector<mb_block *> idle;
    {
        std::lock_guard<std::mutex> g(pool->lock);
        pool->closed = true;
        idle.swap(pool->idle);
    }
    for (mb_block *b : idle)
        mb_free_block(b);
}

RK_S32 RK_MPI_SYS_CreateMB(MB_BLK *pBlk, const MB_EXT_CONFIG_S *cfg)
{
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_SYS_CreateMB"))
        return code;
    if (!pBlk || !cfg || !cfg->pu8VirAddr)
        return RK_ERR_DEF(RK_ID_MB, RK_EC_NULL_PTR);
    mb_block *b = new mb_block;
    b->vir = cfg->pu8VirAddr;
    b->size = cfg->u64Size;
    b->ext = *cfg;
    *pBlk = b;
    return RK_SUCCESS;
}

RK_S32 RK_MPI_SYS_Free(MB_BLK blk)
{
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_SYS_Free"))
        return code;
    if (!blk)
        return RK_ERR_DEF(RK_ID_MB, RK_EC_NULL_PTR);
    mb_unref(blk);
    return RK_SUCCESS;
}

RK_U8 *mb_vir(MB_BLK blk)
{
    return blk ? ((mb_block *)blk)->vir : nullptr;
}

RK_U64 mb_size(MB_BLK blk)
{
    return blk ? ((mb_block *)blk)->size : 0;
}

RK_S32 RK_MPI_SYS_MmzFlushCache(MB_BLK blk, RK_BOOL)
{
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_SYS_MmzFlushCache"))
        return code;
    return blk ? RK_SUCCESS : RK_ERR_DEF(RK_ID_MB, RK_EC_NULL_PTR);
}

// An injected failure gives no address.
RK_VOID *RK_MPI_MB_Handle2VirAddr(MB_BLK blk)
{
    if (RK_STUB_FAIL("RK_MPI_MB_Handle2VirAddr"))
        return nullptr;
    return mb_vir(blk);
}

// An injected failure gives size 0.
RK_U64 RK_MPI_MB_GetSize(MB_BLK blk)
{
    if (RK_STUB_FAIL("RK_MPI_MB_GetSize"))
        return 0;
    return mb_size(blk);
}

RK_S32 RK_MPI_MB_ReleaseMB(MB_BLK blk)
{
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_MB_ReleaseMB"))
        return code;
    if (!blk)
        return RK_ERR_DEF(RK_ID_MB, RK_EC_NULL_PTR);
    mb_unref(blk);
    return RK_SUCCESS;
}
