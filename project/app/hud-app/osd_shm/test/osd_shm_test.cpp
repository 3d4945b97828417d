// The OSD link-status record against bytes written out by hand, the writer's adoption of
// an old segment, the reader's freshness and channel rules, and torn reads under a busy
// writer.
#include "osd_shm.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

static const uint8_t PUBLISHED[40] = {
    0x31, 0x44, 0x53, 0x4F,                         // magic "OSD1" as a little-endian word
    0x01, 0x00, 0x00, 0x00,                         // version 1
    0x02, 0x00, 0x00, 0x00,                         // seq 2 after one publish
    0x00, 0x00, 0x00, 0x00,                         // reserved
    0x05, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x00, // timestamp_ms 0x0102030405
    0x50, 0x46, 0x00, 0x00,                         // bitrate 18000
    0x20, 0x03,                                     // distance 800
    0x05,                                           // channel 5
    0x01,                                           // link up
    0xC4,                                           // signal_level -60
    0x23,                                           // air_temp 35
    0x1E,                                           // ground_temp 30
    0x00, 0x00, 0x00, 0x00, 0x00,
};

static devctl_osd_info_t info(uint32_t bitrate, uint16_t distance, uint8_t channel, int8_t signal)
{
    devctl_osd_info_t i{};
    i.bitrate = bitrate;
    i.distance = distance;
    i.channel = channel;
    i.link = 1;
    i.signal_level = signal;
    i.air_temp = 35;
    i.ground_temp = 30;
    return i;
}

TEST(OsdShm, PublishWritesTheRecordByteForByte)
{
    alignas(8) uint8_t mem[40];
    memset(mem, 0xEE, sizeof mem);
    vq_osd_shm_t *shm = reinterpret_cast<vq_osd_shm_t *>(mem);
    vq_osd_shm_adopt(shm);
    devctl_osd_info_t v = info(18000, 800, 5, -60);
    vq_osd_shm_publish(shm, &v, 0x0102030405ull);
    EXPECT_EQ(0, memcmp(mem, PUBLISHED, sizeof mem));

    // And the hand-written bytes read back as those values.
    alignas(8) uint8_t hand[40];
    memcpy(hand, PUBLISHED, sizeof hand);
    vq_osd_shm_t got;
    ASSERT_EQ(0, vq_osd_shm_read(reinterpret_cast<vq_osd_shm_t *>(hand), 0x0102030405ull + 5000, &got));
    EXPECT_EQ(18000u, got.bitrate);
    EXPECT_EQ(800u, got.distance);
    EXPECT_EQ(5u, got.channel);
    EXPECT_EQ(1u, got.link);
    EXPECT_EQ(-60, got.signal_level);
    EXPECT_EQ(35, got.air_temp);
    EXPECT_EQ(30, got.ground_temp);
}

TEST(OsdShm, AdoptKeepsOurRecordAndClearsAnythingElse)
{
    struct {
        const char *what;
        bool ours;
        uint32_t seq;
        uint32_t seq_after;
    } cases[] = {
        {"ours, left mid-write", true, 7, 8},
        {"ours, consistent", true, 4, 4},
        {"foreign bytes", false, 7, 0},
    };
    for (const auto &c : cases) {
        alignas(8) uint8_t mem[40];
        memcpy(mem, PUBLISHED, sizeof mem);
        if (!c.ours)
            memset(mem, 0x5A, sizeof mem);
        vq_osd_shm_t *shm = reinterpret_cast<vq_osd_shm_t *>(mem);
        shm->seq = c.seq;
        vq_osd_shm_adopt(shm);
        EXPECT_EQ(VQ_OSD_SHM_MAGIC, shm->magic) << c.what;
        EXPECT_EQ(c.seq_after, shm->seq) << c.what;
        EXPECT_EQ(0u, shm->timestamp_ms) << c.what;
        if (c.ours) {
            EXPECT_EQ(0, memcmp(mem + 24, PUBLISHED + 24, 16)) << c.what;
        } else {
            uint8_t empty[40] = {0x31, 0x44, 0x53, 0x4F, 0x01};
            EXPECT_EQ(0, memcmp(mem, empty, sizeof mem)) << c.what;
        }
        // An adopted record is never fresh until the writer publishes.
        EXPECT_EQ(-1, vq_osd_shm_read(shm, 1000, nullptr)) << c.what;
    }
}

TEST(OsdShm, ReaderAcceptsOnlyFreshConsistentRecordsWithAValidChannel)
{
    const uint64_t T = 100000;
    struct {
        const char *what;
        uint64_t stamp;
        uint64_t now;
        uint8_t channel;
        uint32_t seq;
        uint32_t magic;
        int rc;
    } cases[] = {
        {"just published", T, T, 5, 2, VQ_OSD_SHM_MAGIC, 0},
        {"exactly 5000 ms old", T, T + 5000, 5, 2, VQ_OSD_SHM_MAGIC, 0},
        {"5001 ms old", T, T + 5001, 5, 2, VQ_OSD_SHM_MAGIC, -1},
        {"six seconds old", T, T + 6000, 5, 2, VQ_OSD_SHM_MAGIC, -1},
        {"stamp ahead of the reader", T + 9000, T, 5, 2, VQ_OSD_SHM_MAGIC, 0},
        {"never published", 0, 3000, 5, 0, VQ_OSD_SHM_MAGIC, -1},
        {"channel 18", T, T, 18, 2, VQ_OSD_SHM_MAGIC, 0},
        {"channel 19", T, T, 19, 2, VQ_OSD_SHM_MAGIC, -1},
        {"being written", T, T, 5, 3, VQ_OSD_SHM_MAGIC, -1},
        {"wrong magic", T, T, 5, 2, 0x4F534430, -1},
    };
    for (const auto &c : cases) {
        alignas(8) uint8_t mem[40];
        memcpy(mem, PUBLISHED, sizeof mem);
        vq_osd_shm_t *shm = reinterpret_cast<vq_osd_shm_t *>(mem);
        shm->timestamp_ms = c.stamp;
        shm->channel = c.channel;
        shm->seq = c.seq;
        shm->magic = c.magic;
        vq_osd_shm_t got{};
        EXPECT_EQ(c.rc, vq_osd_shm_read(shm, c.now, &got)) << c.what;
        if (c.rc == 0) {
            EXPECT_EQ(c.channel, got.channel) << c.what;
        }
    }
    EXPECT_EQ(-1, vq_osd_shm_read(nullptr, T, nullptr));
}

// Every accepted copy is one publish: all fields come from the same counter value. The
// reader runs for a fixed time, and on past it until it has taken some copies (on a busy
// machine the writer's tight loop leaves few whole ones), and counts each field that
// disagrees with the counter; the writer is stopped and joined before anything is asserted.
TEST(OsdShm, ReaderNeverAcceptsATornRecord)
{
    alignas(8) static uint8_t mem[40];
    vq_osd_shm_t *shm = reinterpret_cast<vq_osd_shm_t *>(mem);
    vq_osd_shm_adopt(shm);
    std::atomic<bool> run{true};
    std::thread writer([&] {
        for (uint32_t n = 1; run.load(); n++) {
            devctl_osd_info_t v = info(n, static_cast<uint16_t>(n), static_cast<uint8_t>(n % 19),
                                       static_cast<int8_t>(n));
            vq_osd_shm_publish(shm, &v, 1000000 + (n & 0xFFFF));
        }
    });
    struct {
        long seq_odd, distance, channel, signal_level, timestamp_ms;
    } torn{};
    long accepted = 0;
    auto now = std::chrono::steady_clock::now();
    auto until = now + std::chrono::milliseconds(400), bound = now + std::chrono::seconds(60);
    while ((now = std::chrono::steady_clock::now()) < until || (accepted < 100 && now < bound)) {
        vq_osd_shm_t got;
        if (vq_osd_shm_read(shm, 1000000, &got) != 0)
            continue;
        accepted++;
        torn.seq_odd += (got.seq & 1u) != 0;
        torn.distance += static_cast<uint16_t>(got.bitrate) != got.distance;
        torn.channel += got.bitrate % 19 != got.channel;
        torn.signal_level += static_cast<int8_t>(got.bitrate) != got.signal_level;
        torn.timestamp_ms += 1000000 + (got.bitrate & 0xFFFF) != got.timestamp_ms;
    }
    run = false;
    writer.join();
    EXPECT_GT(accepted, 0);
    EXPECT_EQ(torn.seq_odd, 0) << "copies taken while seq was odd, of " << accepted;
    EXPECT_EQ(torn.distance, 0) << "distance from another publish than bitrate, of " << accepted;
    EXPECT_EQ(torn.channel, 0) << "channel from another publish than bitrate, of " << accepted;
    EXPECT_EQ(torn.signal_level, 0) << "signal_level from another publish than bitrate, of " << accepted;
    EXPECT_EQ(torn.timestamp_ms, 0) << "timestamp_ms from another publish than bitrate, of " << accepted;
}
