// OSD link-status record /vq_osd_data: opening and adopting the segment as its writer,
// the odd/even seq publish, and the bounded consistent read with its freshness rules.
#include "osd_shm.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

uint64_t vq_osd_now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

vq_osd_shm_t *vq_osd_shm_open_writer()
{
    int fd = shm_open(VQ_OSD_SHM_NAME, O_RDWR | O_CREAT | O_CLOEXEC, VQ_OSD_SHM_MODE);
    if (fd < 0) {
        fprintf(stderr, "[vq_osd_shm] shm_open(writer) failed: %s\n", strerror(errno));
        return nullptr;
    }
    // Readers of other users open it: its mode whatever the creator's umask (a segment
    // another user left behind keeps its own).
    fchmod(fd, VQ_OSD_SHM_MODE);
    if (ftruncate(fd, VQ_OSD_SHM_SIZE) != 0) {
        fprintf(stderr, "[vq_osd_shm] ftruncate failed: %s\n", strerror(errno));
        close(fd);
        return nullptr;
    }
    void *map = mmap(nullptr, VQ_OSD_SHM_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    int map_errno = errno;
    close(fd);
    if (map == MAP_FAILED) {
        fprintf(stderr, "[vq_osd_shm] mmap(writer) failed: %s\n", strerror(map_errno));
        return nullptr;
    }
    vq_osd_shm_t *shm = static_cast<vq_osd_shm_t *>(map);
    vq_osd_shm_adopt(shm);
    return shm;
}

void vq_osd_shm_adopt(vq_osd_shm_t *shm)
{
    if (__atomic_load_n(&shm->magic, __ATOMIC_RELAXED) == VQ_OSD_SHM_MAGIC) {
        // A writer that died mid-publish left seq odd: make it even, keep the values, and
        // mark them unpublished until our first write.
        shm->timestamp_ms = 0;
        uint32_t seq = __atomic_load_n(&shm->seq, __ATOMIC_RELAXED);
        if (seq & 1u)
            __atomic_store_n(&shm->seq, seq + 1u, __ATOMIC_RELAXED);
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        return;
    }
    memset(reinterpret_cast<uint8_t *>(shm) + offsetof(vq_osd_shm_t, seq), 0,
           VQ_OSD_SHM_SIZE - offsetof(vq_osd_shm_t, seq));
    shm->version = VQ_OSD_SHM_VERSION;
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    __atomic_store_n(&shm->magic, VQ_OSD_SHM_MAGIC, __ATOMIC_RELAXED);
}

void vq_osd_shm_publish(vq_osd_shm_t *shm, const devctl_osd_info_t *info, uint64_t now_ms)
{
    volatile vq_osd_shm_t *rec = shm;
    uint32_t seq = __atomic_load_n(&shm->seq, __ATOMIC_RELAXED);
    __atomic_store_n(&shm->seq, seq + 1u, __ATOMIC_RELAXED);
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    rec->bitrate = info->bitrate;
    rec->channel = info->channel;
    rec->link = info->link;
    rec->air_temp = info->air_temp;
    rec->ground_temp = info->ground_temp;
    rec->distance = info->distance;
    rec->signal_level = info->signal_level;
    rec->timestamp_ms = now_ms;
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    __atomic_store_n(&shm->seq, seq + 2u, __ATOMIC_RELAXED);
}

const vq_osd_shm_t *vq_osd_shm_open_reader()
{
    int fd = shm_open(VQ_OSD_SHM_NAME, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    // A segment not yet sized by its writer would fault on the first read.
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < VQ_OSD_SHM_SIZE) {
        close(fd);
        return nullptr;
    }
    void *map = mmap(nullptr, VQ_OSD_SHM_SIZE, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    return map == MAP_FAILED ? nullptr : static_cast<const vq_osd_shm_t *>(map);
}

int vq_osd_shm_read(const vq_osd_shm_t *shm, uint64_t now_ms, vq_osd_shm_t *out)
{
    if (!shm || __atomic_load_n(&shm->magic, __ATOMIC_RELAXED) != VQ_OSD_SHM_MAGIC)
        return -1;
    for (int attempt = 0; attempt < VQ_OSD_SHM_READ_ATTEMPTS; attempt++) {
        uint32_t seq = __atomic_load_n(&shm->seq, __ATOMIC_ACQUIRE);
        if (seq & 1u)
            continue;
        vq_osd_shm_t copy;
        const volatile uint8_t *src = reinterpret_cast<const volatile uint8_t *>(shm);
        uint8_t *dst = reinterpret_cast<uint8_t *>(&copy);
        for (size_t i = 0; i < sizeof copy; i++)
            dst[i] = src[i];
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        if (__atomic_load_n(&shm->seq, __ATOMIC_RELAXED) != seq)
            continue;
        // The first consistent copy decides: stale or out of range ends the attempts.
        bool stale = copy.timestamp_ms == 0 ||
                     (now_ms > copy.timestamp_ms && now_ms - copy.timestamp_ms > VQ_OSD_SHM_MAX_AGE_MS);
        if (stale || copy.channel > VQ_OSD_CHANNEL_MAX)
            return -1;
        if (out)
            *out = copy;
        return 0;
    }
    return -1;
}
