// K4X7 frame codec against frames written out by hand: building requests, and
// accepting or refusing received frames (checksum, the OSD quirk, length, head).
#include "k4x7.h"

#include <gtest/gtest.h>
#include <vector>

TEST(K4x7Frame, BuildsRequests)
{
    struct {
        uint8_t cmd;
        std::vector<uint8_t> data;
        std::vector<uint8_t> frame;
    } cases[] = {
        {K4X7_CMD_OSD_INFO, {}, {0xAB, 0x60, 0x01, 0x61}},
        {K4X7_CMD_VERSION, {}, {0xAB, 0x62, 0x01, 0x63}},
        {K4X7_CMD_DEVICE_ID, {}, {0xAB, 0x64, 0x01, 0x65}},
        {K4X7_CMD_SET_CHANNEL, {0x05}, {0xAB, 0x68, 0x02, 0x05, 0x6F}},
        {K4X7_CMD_SET_CHANNEL, {18}, {0xAB, 0x68, 0x02, 0x12, 0x78}},
        {K4X7_CMD_SET_POWER, {0x02}, {0xAB, 0x70, 0x02, 0x02, 0x70}},
    };
    for (const auto &c : cases) {
        uint8_t out[8];
        size_t n = k4x7_frame_build(c.cmd, c.data.data(), c.data.size(), out, sizeof out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.frame) << "cmd " << (int)c.cmd;
    }
    uint8_t small[4];
    uint8_t one = 1;
    EXPECT_EQ(k4x7_frame_build(K4X7_CMD_SET_CHANNEL, &one, 1, small, sizeof small), 0u);
}

// An OSD-info reply: AB 61 0C, bitrate 0x0000130D, distance 0x110A, channel 5,
// link 1, level 4, temperatures 42 and 35; XOR of 61 0C and the data is 0x61.
static const std::vector<uint8_t> osd_reply = {0xAB, 0x61, 0x0C, 0x0D, 0x13, 0x00, 0x00, 0x0A, 0x11,
                                               0x05, 0x01, 0x04, 0x2A, 0x23, 0x61};

TEST(K4x7Frame, ChecksAndParsesReplies)
{
    struct {
        const char *what;
        std::vector<uint8_t> frame;
        int rc;
    } cases[] = {
        {"osd reply", osd_reply, 0},
        {"osd reply, checksum off by 0x07 (quirk)", {0xAB, 0x61, 0x0C, 0x0D, 0x13, 0x00, 0x00, 0x0A, 0x11, 0x05, 0x01, 0x04, 0x2A, 0x23, 0x66}, 0},
        {"osd reply, checksum off by 0x01", {0xAB, 0x61, 0x0C, 0x0D, 0x13, 0x00, 0x00, 0x0A, 0x11, 0x05, 0x01, 0x04, 0x2A, 0x23, 0x60}, -1},
        {"version reply off by 0x07 (no quirk)", {0xAB, 0x63, 0x03, 0x11, 0x13, 0x65}, -1},
        {"version reply", {0xAB, 0x63, 0x03, 0x11, 0x13, 0x62}, 0},
        {"status reply", {0xAB, 0x69, 0x02, 0x00, 0x6B}, 0},
        {"frame without data", {0xAB, 0x6B, 0x01, 0x6A}, 0},
        {"bad head", {0xAC, 0x69, 0x02, 0x00, 0x6B}, -1},
        {"too short", {0xAB, 0x69, 0x6B}, -1},
        {"length field says more", {0xAB, 0x69, 0x03, 0x00, 0x6A}, -1},
    };
    for (const auto &c : cases) {
        k4x7_frame_t f;
        EXPECT_EQ(k4x7_parse_frame(c.frame.data(), c.frame.size(), &f), c.rc) << c.what;
    }
}

TEST(K4x7Frame, ParsedFrameReferencesTheData)
{
    k4x7_frame_t f;
    ASSERT_EQ(k4x7_parse_frame(osd_reply.data(), osd_reply.size(), &f), 0);
    EXPECT_EQ(f.head, 0xAB);
    EXPECT_EQ(f.cmd, 0x61);
    EXPECT_EQ(f.length, 0x0C);
    EXPECT_EQ(f.data, osd_reply.data() + 3);
    EXPECT_EQ(f.checksum, 0x61);
    const uint8_t bare[] = {0xAB, 0x6B, 0x01, 0x6A};
    ASSERT_EQ(k4x7_parse_frame(bare, sizeof bare, &f), 0);
    EXPECT_EQ(f.data, nullptr);
}
