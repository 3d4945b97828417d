// Link shared memory "/vq_uart_k4x7_shm": the bench host's last OSD, version and
// device-id values of the K4X7 module, on the 108-byte template with its 32-byte
// process-shared lock. Written by linkhost and link_shm_faker.
#pragma once
#include "shm_rwlock.h"

#include <cstddef>
#include <cstdint>

#define VQ_UART_SHM_NAME "/vq_uart_k4x7_shm"
#define VQ_UART_SHM_MAGIC 0x4B345837u // "K4X7" read as a big-endian word
#define VQ_UART_SHM_LOCK_TIMEOUT_MS 1000

// Groups of the template, in the order of their valid flags and time stamps.
enum { VQ_UART_GROUP_OSD = 0, VQ_UART_GROUP_VERSION = 1, VQ_UART_GROUP_DEVID = 2 };

// The 12-byte OSD block at offset 60 (also the bench host's cached record).
typedef struct {
    uint32_t bitrate;  // kbit/s
    uint16_t distance; // metres
    uint8_t channel;
    uint8_t link; // 1 connected, 0 not
    int8_t signal_level;
    uint8_t zero[3];
} vq_uart_osd_t;
static_assert(sizeof(vq_uart_osd_t) == 12, "OSD block is 12 bytes");

typedef struct {
    uint32_t magic;
    shm_rwlock_t lock;
    int32_t osd_valid;
    int32_t version_valid;
    int32_t devid_valid;
    int32_t osd_time;
    int32_t version_time;
    int32_t devid_time;
    vq_uart_osd_t osd;
    uint16_t fw_versions; // low byte air, high byte ground firmware
    char air_id[17];
    char ground_id[17];
} vq_uart_shm_t;
static_assert(sizeof(vq_uart_shm_t) == SHM_TEMPLATE_SIZE, "vq_uart_shm_t is 108 bytes");
static_assert(offsetof(vq_uart_shm_t, lock) == 4, "lock at 4");
static_assert(offsetof(vq_uart_shm_t, osd_valid) == 36, "osd_valid at 36");
static_assert(offsetof(vq_uart_shm_t, devid_valid) == 44, "devid_valid at 44");
static_assert(offsetof(vq_uart_shm_t, osd_time) == 48, "osd_time at 48");
static_assert(offsetof(vq_uart_shm_t, devid_time) == 56, "devid_time at 56");
static_assert(offsetof(vq_uart_shm_t, osd) == 60, "OSD block at 60");
static_assert(offsetof(vq_uart_shm_t, fw_versions) == 72, "versions at 72");
static_assert(offsetof(vq_uart_shm_t, air_id) == 74, "air id at 74");
static_assert(offsetof(vq_uart_shm_t, ground_id) == 91, "ground id at 91");

// Creates the memory (mode 0666, zeroed, lock set up, magic last); failures are
// printed as "vq_uart_shm_create: shm_open" etc. with the system error. nullptr on failure.
vq_uart_shm_t *vq_uart_shm_create();
// Writes one group under the write lock and sets its valid flag and time stamp:
// the OSD block, the version word or both ids. 0, or -1 when the lock stays taken.
int vq_uart_shm_put_osd(vq_uart_shm_t *shm, const vq_uart_osd_t *osd, int32_t now);
int vq_uart_shm_put_version(vq_uart_shm_t *shm, uint16_t fw_versions, int32_t now);
int vq_uart_shm_put_devid(vq_uart_shm_t *shm, const char air_id[17], const char ground_id[17], int32_t now);
// Destroys the lock, unmaps and removes the memory.
void vq_uart_shm_remove(vq_uart_shm_t *shm);
// link_shm_faker -x: opens the memory read-only; with the right magic removes it, with
// another only unmaps it ("vq_uart_shm_open: shm_open", "vq_uart_shm_open: mmap",
// "vq_uart_shm_open: invalid magic" on standard error). 0 when removed, else -1.
int vq_uart_shm_clear();
