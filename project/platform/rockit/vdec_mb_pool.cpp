// Media block pools made by the caller (the decoder's side of the stand-in keeps
// its own frame pools the same way): numbered pools of equal blocks.
#include "rk_internal.h"
#include "rk_mpi_mb.h"

#include <map>
#include <mutex>

namespace {
struct mb_user_pool {
    std::shared_ptr<mb_pool> pool;
    RK_U64 size;
};
}

static struct {
    std::mutex lock;
    std::map<MB_POOL, mb_user_pool> pools;
    MB_POOL next = 1;
} rk_mb_pools;

MB_POOL RK_MPI_MB_CreatePool(const MB_POOL_CONFIG_S *cfg)
{
    if (RK_STUB_FAIL("RK_MPI_MB_CreatePool") || !cfg || !cfg->u64MBSize || !cfg->u32MBCnt)
        return MB_INVALID_POOLID;
    std::shared_ptr<mb_pool> pool = mb_pool_create((size_t)cfg->u64MBSize, (int)cfg->u32MBCnt);
    if (!pool)
        return MB_INVALID_POOLID;
    std::lock_guard<std::mutex> g(rk_mb_pools.lock);
    MB_POOL id = rk_mb_pools.next++;
    rk_mb_pools.pools[id] = {pool, cfg->u64MBSize};
    return id;
}

RK_S32 RK_MPI_MB_DestroyPool(MB_POOL id)
{
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_MB_DestroyPool"))
        return code;
    std::shared_ptr<mb_pool> pool;
    {
        std::lock_guard<std::mutex> g(rk_mb_pools.lock);
        auto it = rk_mb_pools.pools.find(id);
        if (it == rk_mb_pools.pools.end())
            return RK_ERR_DEF(RK_ID_MB, RK_EC_UNEXIST);
        pool = it->second.pool;
        rk_mb_pools.pools.erase(it);
    }
    mb_pool_close(pool);
    return RK_SUCCESS;
}

MB_BLK RK_MPI_MB_GetMB(MB_POOL id, RK_U64 size, RK_BOOL)
{
    if (RK_STUB_FAIL("RK_MPI_MB_GetMB"))
        return MB_INVALID_HANDLE;
    std::lock_guard<std::mutex> g(rk_mb_pools.lock);
    auto it = rk_mb_pools.pools.find(id);
    if (it == rk_mb_pools.pools.end() || size > it->second.size)
        return MB_INVALID_HANDLE;
    return mb_pool_get(it->second.pool);
}
