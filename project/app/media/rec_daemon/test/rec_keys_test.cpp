// Key records on the recorder's key socket: 44-byte records put together from
// reads of any size, and which of them is the REC command.
#include "rec_daemon.h"

#include <gtest/gtest.h>
#include <string.h>
#include <vector>

// A REC short release as the key daemon sends it, written out by hand.
static const uint8_t rec_release[44] = {
    0x08, 0x00, 0x00, 0x00,                                                                         // key_id 8
    'R', 'E', 'C', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                           // key_name
    0x2C, 0x01, 0x00, 0x00,                                                                         // adc 300
    0x00, 0x00, 0x00, 0x00,                                                                         // RELEASED
    0x00, 0x00, 0x00, 0x00,                                                                         // SHORT
    0x78, 0x00, 0x00, 0x00,                                                                         // 120 ms
    0x10, 0x27, 0x00, 0x00,                                                                         // 10000 s
    0x40, 0x42, 0x0F, 0x00,                                                                         // 1000000 us
};

TEST(RecKeys, RecordsAcrossShortReads)
{
    std::vector<uint8_t> stream(rec_release, rec_release + 44);
    stream.insert(stream.end(), rec_release, rec_release + 44);
    stream[44 + 24] = 1; // the second is a PRESSED record
    // Read sizes the socket may hand over: 1 byte, a split header, whole records.
    const std::vector<std::vector<size_t>> splits = {{44, 44}, {1, 43, 44}, {10, 20, 14, 30, 14}, {3, 41, 2, 42}};
    for (const auto &split : splits) {
        rec_kb_assembly_t a = {};
        std::vector<keyboard_event_t> got;
        size_t at = 0;
        for (size_t n : split) {
            ASSERT_LE(n, rec_kb_room(&a));
            memcpy(a.buf + a.fill, &stream[at], n);
            at += n;
            keyboard_event_t ev;
            if (rec_kb_add(&a, n, &ev))
                got.push_back(ev);
        }
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].key_id, KEY_REC);
        EXPECT_STREQ(got[0].key_name, "REC");
        EXPECT_EQ(got[0].adc, 300);
        EXPECT_EQ(got[0].duration, 120);
        EXPECT_EQ(got[0].event_time_sec, 10000);
        EXPECT_EQ(got[0].event_time_usec, 1000000);
        EXPECT_TRUE(rec_kb_is_rec(&got[0]));
        EXPECT_EQ(got[1].state, KEY_STATE_PRESSED);
        EXPECT_FALSE(rec_kb_is_rec(&got[1]));
        EXPECT_EQ(a.fill, 0u);
    }
}

TEST(RecKeys, OnlyAShortRecReleaseIsTheCommand)
{
    struct {
        int key_id, state, press_type, is_rec;
    } cases[] = {
        {KEY_REC, KEY_STATE_RELEASED, PRESS_SHORT, 1}, {KEY_REC, KEY_STATE_RELEASED, PRESS_LONG, 0},
        {KEY_REC, KEY_STATE_PRESSED, PRESS_SHORT, 0},  {KEY_REC, KEY_STATE_HELD, PRESS_LONG, 0},
        {KEY_OK, KEY_STATE_RELEASED, PRESS_SHORT, 0},  {KEY_3D_SELECT, KEY_STATE_RELEASED, PRESS_SHORT, 0},
    };
    for (const auto &c : cases) {
        keyboard_event_t ev;
        keyboard_event_fill(&ev, c.key_id, 0, c.state, c.press_type, 0, 0, 0);
        EXPECT_EQ(rec_kb_is_rec(&ev), c.is_rec) << c.key_id << " " << c.state << " " << c.press_type;
    }
}
