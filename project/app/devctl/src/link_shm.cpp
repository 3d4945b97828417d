// Link shared memory: creation on the 108-byte template, one write of each value
// group under the record's lock, and removal by its owner or by link_shm_faker -x.
#include "link_shm.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

vq_uart_shm_t *vq_uart_shm_create()
{
    return (vq_uart_shm_t *)shm_template_create(VQ_UART_SHM_NAME, VQ_UART_SHM_MAGIC, "vq_uart_shm_create");
}

int vq_uart_shm_put_osd(vq_uart_shm_t *shm, const vq_uart_osd_t *osd, int32_t now)
{
    if (shm_template_write_begin(shm, VQ_UART_SHM_LOCK_TIMEOUT_MS) < 0)
        return -1;
    shm->osd = *osd;
    memset(shm->osd.zero, 0, sizeof shm->osd.zero);
    shm_template_write_end(shm, VQ_UART_GROUP_OSD, now);
    return 0;
}

int vq_uart_shm_put_version(vq_uart_shm_t *shm, uint16_t fw_versions, int32_t now)
{
    if (shm_template_write_begin(shm, VQ_UART_SHM_LOCK_TIMEOUT_MS) < 0)
        return -1;
    shm->fw_versions = fw_versions;
    shm_template_write_end(shm, VQ_UART_GROUP_VERSION, now);
    return 0;
}

int vq_uart_shm_put_devid(vq_uart_shm_t *shm, const char air_id[17], const char ground_id[17], int32_t now)
{
    if (shm_template_write_begin(shm, VQ_UART_SHM_LOCK_TIMEOUT_MS) < 0)
        return -1;
    memcpy(shm->air_id, air_id, sizeof shm->air_id);
    memcpy(shm->ground_id, ground_id, sizeof shm->ground_id);
    shm->air_id[16] = shm->ground_id[16] = '\0';
    shm_template_write_end(shm, VQ_UART_GROUP_DEVID, now);
    return 0;
}

void vq_uart_shm_remove(vq_uart_shm_t *shm) { shm_template_remove(shm, VQ_UART_SHM_NAME); }

int vq_uart_shm_clear()
{
    int fd = shm_open(VQ_UART_SHM_NAME, O_RDONLY, 0);
    if (fd < 0) {
        perror("vq_uart_shm_open: shm_open");
        return -1;
    }
    void *rec = mmap(nullptr, SHM_TEMPLATE_SIZE, PROT_READ, MAP_SHARED, fd, 0);
    int err = errno;
    // A record cut short by a creator that died would fault on reading (SIGBUS).
    off_t size = lseek(fd, 0, SEEK_END);
    close(fd);
    if (rec == MAP_FAILED) {
        errno = err;
        perror("vq_uart_shm_open: mmap");
        return -1;
    }
    if (size < SHM_TEMPLATE_SIZE || ((const vq_uart_shm_t *)rec)->magic != VQ_UART_SHM_MAGIC) {
        fprintf(stderr, "vq_uart_shm_open: invalid magic\n");
        munmap(rec, SHM_TEMPLATE_SIZE);
        return -1;
    }
    shm_template_remove(rec, VQ_UART_SHM_NAME);
    return 0;
}
