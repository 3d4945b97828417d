// The 44-byte key record against bytes written out by hand, and the key names.
#include "keyboard_event.h"

#include <cstring>
#include <gtest/gtest.h>

TEST(KeyboardEvent, RecordMatchesHandWrittenBytes)
{
    keyboard_event_t ev;
    keyboard_event_fill(&ev, KEY_3D_SELECT, 5660, KEY_STATE_RELEASED, PRESS_LONG, 601, 0x01020304,
                        0x000A0B0C);
    const uint8_t expected[44] = {
        0x06, 0x00, 0x00, 0x00,                                      // key_id 6
        '3',  'D',  '_',  'S',  'E',  'L',  'E',  'C',  'T',  0, 0, 0, 0, 0, 0, 0, // key_name
        0x1C, 0x16, 0x00, 0x00,                                      // adc 5660
        0x00, 0x00, 0x00, 0x00,                                      // state RELEASED
        0x01, 0x00, 0x00, 0x00,                                      // press_type LONG
        0x59, 0x02, 0x00, 0x00,                                      // duration 601
        0x04, 0x03, 0x02, 0x01,                                      // seconds
        0x0C, 0x0B, 0x0A, 0x00,                                      // microseconds
    };
    uint8_t wire[44];
    memcpy(wire, &ev, sizeof wire);
    EXPECT_EQ(0, memcmp(wire, expected, sizeof wire));
}

TEST(KeyboardEvent, KeyNames)
{
    const struct {
        int id;
        const char *name;
    } cases[] = {
        {0, "NONE"},      {1, "LEFT_DOWN"}, {2, "LEFT_UP"}, {3, "OK"},  {4, "RIGHT_DOWN"},
        {5, "RIGHT_UP"},  {6, "3D_SELECT"}, {7, "BACK"},    {8, "REC"}, {9, "NONE"},
        {-1, "NONE"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(vq_keyboard_key_name(c.id), c.name) << c.id;
}
