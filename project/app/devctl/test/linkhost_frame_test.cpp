// linkhost's older reply checks and decodings against frames written out by hand:
// no frame scan, no checksum exception, the older version and device-id layouts.
#include "linkhost.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

typedef std::vector<uint8_t> bytes_t;

// OSD with 9 data bytes: bitrate 4877 (0D 13 00 00), distance 4362 (0A 11), channel 5, link 1, level 4.
static const bytes_t osd_reply = {0xAB, 0x61, 0x0A, 0x0D, 0x13, 0x00, 0x00, 0x0A, 0x11, 0x05, 0x01, 0x04, 0x6E};

struct parse_case {
    const char *what;
    bytes_t bytes;
    int result;
    const char *printed;
};

TEST(LinkhostFrame, WholeFramesOnlyWithAnExactChecksum)
{
    bytes_t stray = osd_reply;
    stray.insert(stray.begin(), 0x00);
    bytes_t quirk = osd_reply;
    quirk.back() ^= 0x07;
    bytes_t trailing = osd_reply;
    trailing.push_back(0x00);
    const parse_case cases[] = {
        {"OSD reply", osd_reply, 0, ""},
        {"three bytes", {0xAB, 0x61, 0x01}, -1, ""},
        {"a stray byte first", stray, -1, "Invalid frame header byte: 0x00 (expected 0xAB)\n"},
        {"OSD checksum off by 0x07", quirk, -1, "Checksum verification failed!\n"},
        {"length field one too many",
         {0xAB, 0x61, 0x0B, 0x0D, 0x13, 0x00, 0x00, 0x0A, 0x11, 0x05, 0x01, 0x04, 0x6F}, -1,
         "Length field mismatch: expected 11, got 10\n"},
        // A zero after the frame keeps the XOR right: only the length catches it.
        {"a zero after the frame", trailing, -1, "Length field mismatch: expected 10, got 11\n"},
    };
    for (const parse_case &c : cases) {
        testing::internal::CaptureStdout();
        k4x7_frame_t f;
        int r = linkhost_parse_frame(c.bytes.data(), c.bytes.size(), &f);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.what;
        EXPECT_EQ(r, c.result) << c.what;
    }
}

static int decode(const bytes_t &b, linkhost_values_t *v, std::string *printed = nullptr)
{
    k4x7_frame_t f;
    if (linkhost_parse_frame(b.data(), b.size(), &f) < 0)
        return -2;
    testing::internal::CaptureStdout();
    int kind = linkhost_decode(&f, v);
    std::string out = testing::internal::GetCapturedStdout();
    if (printed)
        *printed = out;
    return kind;
}

TEST(LinkhostFrame, OsdFromNineDataBytes)
{
    linkhost_values_t v = {};
    std::string out;
    ASSERT_EQ(decode(osd_reply, &v, &out), VQ_UART_GROUP_OSD);
    EXPECT_EQ(out, "=== OSD Information ===\nBitrate: 4877 Kbps\nDistance: 4362 meters\nCurrent Channel: 5\n"
                   "Link Status: Connected\nSignal Level: 4/4\n=======================\n");
    EXPECT_TRUE(v.osd_valid);
    EXPECT_EQ(v.osd.bitrate, 4877u);
    EXPECT_EQ(v.osd.distance, 4362u);
    EXPECT_EQ(v.osd.channel, 5);
    EXPECT_EQ(v.osd.link, 1);
    EXPECT_EQ(v.osd.signal_level, 4);

    // Link 0 reads Disconnected; a reply with length 9 is ignored.
    bytes_t down = {0xAB, 0x61, 0x0A, 0, 0, 0, 0, 0, 0, 0x05, 0x00, 0xFF, 0x00};
    down.back() = (uint8_t)(0x61 ^ 0x0A ^ 0x05 ^ 0xFF);
    ASSERT_EQ(decode(down, &v, &out), VQ_UART_GROUP_OSD);
    EXPECT_NE(out.find("Link Status: Disconnected\nSignal Level: -1/4\n"), std::string::npos);
    linkhost_values_t none = {};
    EXPECT_EQ(decode({0xAB, 0x61, 0x09, 1, 2, 3, 4, 5, 6, 7, 8, 0x61 ^ 0x09 ^ 1 ^ 2 ^ 3 ^ 4 ^ 5 ^ 6 ^ 7 ^ 8}, &none),
              -1);
    EXPECT_FALSE(none.osd_valid);
}

TEST(LinkhostFrame, VersionWordAndDeviceIdsInTheOlderLayout)
{
    linkhost_values_t v = {};
    std::string out;
    ASSERT_EQ(decode({0xAB, 0x63, 0x03, 0x11, 0x13, 0x62}, &v, &out), VQ_UART_GROUP_VERSION);
    EXPECT_EQ(v.fw_versions, 0x1311);
    EXPECT_EQ(out, "=== Version Information ===\nAir Firmware Version: 17\nGround Firmware Version: 19\n"
                   "=======================\n");
    linkhost_values_t none = {};
    EXPECT_EQ(decode({0xAB, 0x63, 0x02, 0x11, 0x70}, &none), -1);

    // 34 data bytes: air id 0..15, byte 16 unused (0x7E), ground id 17..32, byte 33 unused.
    bytes_t devid = {0xAB, 0x65, 0x23};
    const char *air = "AIRID0123456789A", *ground = "GNDID0123456789B";
    devid.insert(devid.end(), air, air + 16);
    devid.push_back(0x7E);
    devid.insert(devid.end(), ground, ground + 16);
    devid.push_back(0x00);
    devid.push_back(0x2C);
    ASSERT_EQ(decode(devid, &v, &out), VQ_UART_GROUP_DEVID);
    EXPECT_STREQ(v.air_id, air);
    EXPECT_STREQ(v.ground_id, ground);
    EXPECT_EQ(out, "=== Device ID Information ===\nAir Device ID: AIRID0123456789A\n"
                   "Ground Device ID: GNDID0123456789B\n=======================\n");

    // Length 34 (33 data bytes) is too short for the older layout.
    devid.pop_back();
    devid.pop_back();
    devid[2] = 0x22;
    devid.push_back(0x2D);
    EXPECT_EQ(decode(devid, &none), -1);
    EXPECT_FALSE(none.devid_valid);
    // Replies of other commands are ignored.
    EXPECT_EQ(decode({0xAB, 0x69, 0x02, 0x00, 0x6B}, &none), -1);
}

TEST(LinkhostFrame, StandardTerminalSpeedsOnly)
{
    for (int b : {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600, 1152000})
        EXPECT_TRUE(linkhost_baud_supported(b)) << b;
    for (int b : {0, 100000, 420000, 1000000, 1500000})
        EXPECT_FALSE(linkhost_baud_supported(b)) << b;
}
