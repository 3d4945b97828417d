// Host stand-in of the MTD seam: a plain file stands in for a NAND partition of its own
// size with erase blocks of BLOCKDEV_MTD_SIM_ERASESIZE (the whole file when smaller);
// an erase fills its blocks with 0xFF. The board's fail list ("ioctl NAME ERRNO" for
// both requests, "memerase NAME ERRNO" for the erase alone) makes them fail.
#include "blockdev_mtd.h"
#include "blockdev_sim.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#define BLOCKDEV_MTD_SIM_ERASESIZE 0x20000u
#define BLOCKDEV_MTD_SIM_WRITESIZE 2048u

static void blockdev_mtd_info(const struct stat &st, mtd_info_user *info)
{
    memset(info, 0, sizeof *info);
    info->type = MTD_NANDFLASH;
    info->flags = MTD_CAP_NANDFLASH;
    info->size = (uint32_t)st.st_size;
    info->erasesize = st.st_size < BLOCKDEV_MTD_SIM_ERASESIZE ? (uint32_t)st.st_size : BLOCKDEV_MTD_SIM_ERASESIZE;
    info->writesize = BLOCKDEV_MTD_SIM_WRITESIZE;
    info->oobsize = 64;
}

static int blockdev_mtd_erase(int fd, const mtd_info_user &info, const erase_info_user *e)
{
    // As the kernel: whole blocks inside the partition only.
    if (info.erasesize == 0 || e->start % info.erasesize || e->length % info.erasesize || e->length == 0 ||
        (uint64_t)e->start + e->length > info.size) {
        errno = EINVAL;
        return -1;
    }
    unsigned char ff[4096];
    memset(ff, 0xFF, sizeof ff);
    for (uint32_t done = 0; done < e->length;) {
        size_t n = e->length - done < sizeof ff ? e->length - done : sizeof ff;
        ssize_t w = pwrite(fd, ff, n, (off_t)e->start + done);
        if (w <= 0) {
            errno = w < 0 ? errno : EIO;
            return -1;
        }
        done += (uint32_t)w;
    }
    return 0;
}

int blockdev_mtd_ioctl(int fd, unsigned long request, void *arg)
{
    char link[64], name[PATH_MAX] = "";
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, name, sizeof name - 1);
    if (n > 0)
        name[n] = 0;
    int e = blockdev_sim_injected("ioctl", name);
    if (!e && request == MEMERASE)
        e = blockdev_sim_injected("memerase", name);
    if (e) {
        errno = e;
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) < 0)
        return -1;
    if (!S_ISREG(st.st_mode))
        return ioctl(fd, request, arg);
    mtd_info_user info;
    blockdev_mtd_info(st, &info);
    if (request == MEMGETINFO) {
        memcpy(arg, &info, sizeof info);
        return 0;
    }
    if (request == MEMERASE)
        return blockdev_mtd_erase(fd, info, static_cast<const erase_info_user *>(arg));
    errno = ENOTTY;
    return -1;
}
