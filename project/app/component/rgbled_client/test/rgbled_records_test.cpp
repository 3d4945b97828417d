// LED-daemon records against bytes written out by hand.
#include "rgbled_client.h"

#include <cstring>
#include <gtest/gtest.h>

TEST(RgbledRecords, RequestMatchesHandWrittenBytes)
{
    rgbled_request_t req;
    memset(&req, 0xEE, sizeof req);
    rgbled_request_fill(&req, RGBLED_OP_SET_FILL_RGB, 0x00FF8000);
    req.speed = 7;
    req.brightness = 200;
    const uint8_t expected[32] = {0x4C, 0x52, 0x51, 0x56, 0x02, 0x00, 0x00, 0x00,
                                  0x00, 0x80, 0xFF, 0x00, 0x07, 0xC8};
    EXPECT_EQ(0, memcmp(&req, expected, sizeof expected));
}

TEST(RgbledRecords, ResponseDecodesHandWrittenBytes)
{
    const uint8_t wire[36] = {0xEA, 0xFF, 0xFF, 0xFF, 'b', 'a', 'd', ' ', 'p', 'r', 'e', 's', 'e', 't'};
    rgbled_response_t resp;
    memcpy(&resp, wire, sizeof resp);
    EXPECT_EQ(resp.result, RGBLED_EINVAL);
    EXPECT_STREQ(resp.data, "bad preset");
}
