// Media memory of the stand-in: each block is a memory file mapped into the
// process, so the 2D copier can import it by descriptor as on the board.
#include "rk_internal.h"
#include "rk_mpi_mmz.h"

#include <map>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace {
struct mmz_block {
    int fd;
    void *vir;
    size_t size;
};
}

static struct {
    std::mutex lock;
    std::map<MB_BLK, mmz_block *> blocks;
} mmz;

static RK_S32 mmz_release(void *opaque)
{
    mmz_block *b = (mmz_block *)opaque;
    munmap(b->vir, b->size);
    close(b->fd);
    delete b;
    return RK_SUCCESS;
}

RK_S32 RK_MPI_MMZ_Alloc(MB_BLK *pBlk, RK_U32 u32Len, RK_U32)
{
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_MMZ_Alloc"))
        return code;
    if (!pBlk)
        return RK_ERR_DEF(RK_ID_MMZ, RK_EC_NULL_PTR);
    if (u32Len == 0)
        return RK_ERR_DEF(RK_ID_MMZ, RK_EC_ILLEGAL_PARAM);
    int fd = memfd_create("mmz", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, u32Len) != 0) {
        if (fd >= 0)
            close(fd);
        return RK_ERR_DEF(RK_ID_MMZ, RK_EC_NOMEM);
    }
    void *vir = mmap(nullptr, u32Len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (vir == MAP_FAILED) {
        close(fd);
        return RK_ERR_DEF(RK_ID_MMZ, RK_EC_NOMEM);
    }
    mmz_block *b = new mmz_block{fd, vir, u32Len};
    MB_EXT_CONFIG_S cfg{(RK_U8 *)vir, u32Len, mmz_release, b};
    MB_BLK blk = MB_INVALID_HANDLE;
    if (RK_S32 ret = RK_MPI_SYS_CreateMB(&blk, &cfg)) {
        mmz_release(b);
        return ret;
    }
    std::lock_guard<std::mutex> g(mmz.lock);
    mmz.blocks[blk] = b;
    *pBlk = blk;
    return RK_SUCCESS;
}

RK_S32 RK_MPI_MMZ_Free(MB_BLK blk)
{
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_MMZ_Free"))
        return code;
    {
        std::lock_guard<std::mutex> g(mmz.lock);
        if (!mmz.blocks.erase(blk))
            return RK_ERR_DEF(RK_ID_MMZ, RK_EC_UNEXIST);
    }
    return RK_MPI_MB_ReleaseMB(blk);
}

RK_VOID *RK_MPI_MMZ_Handle2VirAddr(MB_BLK blk)
{
    std::lock_guard<std::mutex> g(mmz.lock);
    auto it = mmz.blocks.find(blk);
    return it == mmz.blocks.end() ? nullptr : it->second->vir;
}

RK_S32 RK_MPI_MMZ_Handle2Fd(MB_BLK blk)
{
    std::lock_guard<std::mutex> g(mmz.lock);
    auto it = mmz.blocks.find(blk);
    return it == mmz.blocks.end() ? -1 : it->second->fd;
}

RK_U64 RK_MPI_MMZ_GetSize(MB_BLK blk)
{
    std::lock_guard<std::mutex> g(mmz.lock);
    auto it = mmz.blocks.find(blk);
    return it == mmz.blocks.end() ? 0 : it->second->size;
}
