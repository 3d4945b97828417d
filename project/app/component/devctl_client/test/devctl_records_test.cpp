// Device-control records and reply payloads against bytes written out by hand.
#include "devctl_client.h"

#include <cstring>
#include <gtest/gtest.h>

TEST(DevctlRecords, RequestMatchesHandWrittenBytes)
{
    devctl_request_t req;
    memset(&req, 0xEE, sizeof req);
    devctl_request_fill(&req, DEVCTL_EVT_SET_OSD_OUT2_EN, -2);
    uint8_t expected[88] = {0x43, 0x44, 0x51, 0x56, 0x15, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(0, memcmp(&req, expected, sizeof expected));
}

TEST(DevctlRecords, ResponseAndPayloadsDecodeHandWrittenBytes)
{
    const uint8_t wire[68] = {
        0xFF, 0xFF, 0xFF, 0xFF,                         // result -1
        0x10, 0x27, 0x00, 0x00,                         // bitrate 10000
        0x2C, 0x01,                                     // distance 300
        0x12, 0x01, 0x04, 0xE2, 0x1E,                   // channel 18, link 1, level 4, -30, 30
    };
    devctl_response_t resp;
    memcpy(&resp, wire, sizeof resp);
    EXPECT_EQ(resp.result, -1);
    devctl_osd_info_t osd;
    memcpy(&osd, resp.msg, sizeof osd);
    EXPECT_EQ(osd.bitrate, 10000u);
    EXPECT_EQ(osd.distance, 300u);
    EXPECT_EQ(osd.channel, 18u);
    EXPECT_EQ(osd.link, 1u);
    EXPECT_EQ(osd.signal_level, 4);
    EXPECT_EQ(osd.air_temp, -30);
    EXPECT_EQ(osd.ground_temp, 30);

    const uint8_t version[22] = {7, 9, 'A', 'I', 'R', '-', 'U', 'N', 'I', 'T', '-', 'X',
                                 'G', 'N', 'D', 0, 0, 0, 0, 0, 0, 0};
    devctl_version_t v;
    memcpy(&v, version, sizeof v);
    EXPECT_EQ(v.air_fw, 7u);
    EXPECT_EQ(v.ground_fw, 9u);
    EXPECT_EQ(std::string(v.air_product, 10), "AIR-UNIT-X");
    EXPECT_EQ(std::string(v.ground_product, 3), "GND");

    uint8_t levels_wire[38];
    for (int i = 0; i < 38; i++)
        levels_wire[i] = static_cast<uint8_t>(i);
    devctl_signal_levels_t levels;
    memcpy(&levels, levels_wire, sizeof levels);
    EXPECT_EQ(levels.air[18], 18u);
    EXPECT_EQ(levels.ground[0], 19u);
    EXPECT_EQ(levels.ground[18], 37u);
}
