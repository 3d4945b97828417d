// The link shared memory's layout against bytes written out by hand: magic, valid
// flags, time stamps and each group at its offset.
#include "link_shm.h"

#include <cstring>
#include <gtest/gtest.h>


TEST(LinkShm, GroupsLandAtTheirOffsets)
{
    vq_uart_shm_t rec;
    // Build the record as creation leaves it, then write each group.
    memset(&rec, 0, sizeof rec);
    rec.magic = VQ_UART_SHM_MAGIC;
    shm_rwlock_init(&rec.lock);
    vq_uart_osd_t osd = {0x0001E078, 0x0120, 7, 1, 3, {9, 9, 9}};
    ASSERT_EQ(vq_uart_shm_put_osd(&rec, &osd, 0x11223344), 0);
    ASSERT_EQ(vq_uart_shm_put_version(&rec, 0x1311, 0x55667788), 0);
    char air[17] = "AIRID0123456789A", ground[17] = "GNDID0123456789B";
    ASSERT_EQ(vq_uart_shm_put_devid(&rec, air, ground, 0x01020304), 0);

    const uint8_t *b = (const uint8_t *)&rec;
    const uint8_t head[] = {0x37, 0x58, 0x34, 0x4B};
    EXPECT_EQ(memcmp(b, head, 4), 0);
    const uint8_t flags_times[] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
                                   0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(memcmp(b + 36, flags_times, sizeof flags_times), 0);
    const uint8_t payload[] = {0x78, 0xE0, 0x01, 0x00, 0x20, 0x01, 7, 1, 3, 0, 0, 0, 0x11, 0x13};
    EXPECT_EQ(memcmp(b + 60, payload, sizeof payload), 0);
    EXPECT_EQ(memcmp(b + 74, "AIRID0123456789A\0GNDID0123456789B\0", 34), 0);
}
