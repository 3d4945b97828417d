// OSD link-status record in the shared memory /vq_osd_data: the 40-byte record, its
// writer (the overlay or the mock publisher: open or reuse the segment, odd/even seq) and
// the reader rule every consumer follows (up to 8 attempts, age and channel checks).
#pragma once
#include <cstddef>
#include <cstdint>

#include "devctl_client.h"

#define VQ_OSD_SHM_NAME "/vq_osd_data"
#define VQ_OSD_SHM_MAGIC 0x4F534431u // "OSD1" as a big-endian word
#define VQ_OSD_SHM_VERSION 1u
#define VQ_OSD_SHM_SIZE 40
#define VQ_OSD_SHM_MODE 0666
#define VQ_OSD_SHM_READ_ATTEMPTS 8
#define VQ_OSD_SHM_MAX_AGE_MS 5000u
#define VQ_OSD_CHANNEL_MAX 18

struct vq_osd_shm_t {
    uint32_t magic;        // VQ_OSD_SHM_MAGIC
    uint32_t version;      // 1
    uint32_t seq;          // odd while being written, even when consistent
    uint32_t reserved;     // 0
    uint64_t timestamp_ms; // CLOCK_MONOTONIC ms of the last publish; 0 = none yet
    uint32_t bitrate;      // kbit/s
    uint16_t distance;     // metres
    uint8_t channel;       // 0..18
    uint8_t link;          // 1 up, 0 down
    int8_t signal_level;   // as the module reports it, unclamped
    int8_t air_temp;       // degrees Celsius
    int8_t ground_temp;
    uint8_t zero[5];
};
static_assert(sizeof(vq_osd_shm_t) == VQ_OSD_SHM_SIZE, "vq_osd_shm_t is 40 bytes");
static_assert(offsetof(vq_osd_shm_t, seq) == 8, "seq at 8");
static_assert(offsetof(vq_osd_shm_t, timestamp_ms) == 16, "timestamp_ms at 16");
static_assert(offsetof(vq_osd_shm_t, bitrate) == 24, "bitrate at 24");
static_assert(offsetof(vq_osd_shm_t, distance) == 28, "distance at 28");
static_assert(offsetof(vq_osd_shm_t, channel) == 30, "channel at 30");
static_assert(offsetof(vq_osd_shm_t, link) == 31, "link at 31");
static_assert(offsetof(vq_osd_shm_t, signal_level) == 32, "signal_level at 32");
static_assert(offsetof(vq_osd_shm_t, air_temp) == 33, "air_temp at 33");
static_assert(offsetof(vq_osd_shm_t, ground_temp) == 34, "ground_temp at 34");
static_assert(offsetof(vq_osd_shm_t, zero) == 35, "zero fill at 35");

// CLOCK_MONOTONIC in milliseconds, the clock of timestamp_ms.
uint64_t vq_osd_now_ms();

// Writer. Opens or creates the segment (mode 0666), sizes it to 40 bytes, maps it shared
// read-write, closes the descriptor and adopts it. Failures go to standard error as
// "[vq_osd_shm] ...: <error>"; null then. The segment is never removed.
vq_osd_shm_t *vq_osd_shm_open_writer();
// A record with our magic keeps its values, loses its time stamp and gets an even seq;
// anything else becomes an empty record (magic, version 1, seq 0, all else zero).
void vq_osd_shm_adopt(vq_osd_shm_t *shm);
// One publish: seq odd, the values and now_ms, seq even again (two above where it was).
void vq_osd_shm_publish(vq_osd_shm_t *shm, const devctl_osd_info_t *info, uint64_t now_ms);

// Reader. Maps the existing segment read-only (never creates it); null when it is missing,
// shorter than the record or cannot be mapped, and the caller may try again later.
const vq_osd_shm_t *vq_osd_shm_open_reader();
// A consistent copy into out (may be null) that is at most 5000 ms older than now_ms (a
// time stamp ahead counts as fresh; 0, never published, is stale) with channel 0..18:
// 0. Wrong magic, a record being written through 8 attempts, stale data or a bad channel:
// -1, and the caller uses its own fallback.
int vq_osd_shm_read(const vq_osd_shm_t *shm, uint64_t now_ms, vq_osd_shm_t *out);
