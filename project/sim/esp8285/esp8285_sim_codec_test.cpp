// The simulated ESP8285's wire rules against bytes written out by hand: SLIP frames
// with escapes, noise, empty frames and split reads; the loader checksum; the CRSF
// CRC-8 check value and whole RC channels frames.
#include "esp8285_sim_codec.h"

#include <gtest/gtest.h>

typedef esp_sim_bytes_t bytes;

TEST(Esp8285SimCodec, SlipEncodeEscapesEndAndEsc)
{
    const uint8_t packet[] = {0x01, 0xC0, 0x02, 0xDB, 0x03};
    EXPECT_EQ(esp_sim_slip_encode(packet, sizeof packet),
              bytes({0xC0, 0x01, 0xDB, 0xDC, 0x02, 0xDB, 0xDD, 0x03, 0xC0}));
    EXPECT_EQ(esp_sim_slip_encode(nullptr, 0), bytes({0xC0, 0xC0}));
}

TEST(Esp8285SimCodec, SlipDecodeTakesWholePacketsOnly)
{
    struct {
        const char *what;
        bytes wire;
        std::vector<bytes> packets;
    } table[] = {
        {"escapes", {0xC0, 0x01, 0xDB, 0xDC, 0x02, 0xDB, 0xDD, 0x03, 0xC0}, {{0x01, 0xC0, 0x02, 0xDB, 0x03}}},
        {"noise before the first END", {0x55, 0xAA, 0xC0, 0x07, 0xC0}, {{0x07}}},
        {"empty frames between", {0xC0, 0xC0, 0xC0, 0x08, 0x09, 0xC0, 0xC0, 0x0A, 0xC0}, {{0x08, 0x09}, {0x0A}}},
        {"unknown escape keeps the byte", {0xC0, 0xDB, 0x41, 0xC0}, {{0x41}}},
        {"unfinished", {0xC0, 0x01, 0x02}, {}},
    };
    for (const auto &row : table) {
        esp_sim_slip_t s;
        esp_sim_slip_reset(&s);
        std::vector<bytes> got;
        // Fed one byte at a time, the way split reads deliver them.
        for (uint8_t b : row.wire)
            if (esp_sim_slip_feed(&s, b))
                got.push_back(s.packet);
        EXPECT_EQ(got, row.packets) << row.what;
    }
}

TEST(Esp8285SimCodec, LoaderChecksumStartsAtEF)
{
    const uint8_t a[] = {0xFF, 0x10};
    const uint8_t b[] = {0x01, 0x02, 0x04};
    EXPECT_EQ(esp_sim_checksum(nullptr, 0), 0xEF);
    EXPECT_EQ(esp_sim_checksum(a, sizeof a), 0x00);
    EXPECT_EQ(esp_sim_checksum(b, sizeof b), 0xE8);
}

TEST(Esp8285SimCodec, CrsfCrcAndRcFrames)
{
    const char *check = "123456789";
    EXPECT_EQ(esp_sim_crsf_crc8((const uint8_t *)check, 9), 0xBC);

    uint16_t ch[ESP_SIM_CRSF_CHANNELS];
    for (uint16_t &c : ch)
        c = ESP_SIM_CRSF_CH_MID;
    EXPECT_EQ(esp_sim_crsf_rc_frame(ch),
              bytes({0xC8, 0x18, 0x16, 0xE0, 0x03, 0x1F, 0xF8, 0xC0, 0x07, 0x3E, 0xF0, 0x81, 0x0F,
                     0x7C, 0xE0, 0x03, 0x1F, 0xF8, 0xC0, 0x07, 0x3E, 0xF0, 0x81, 0x0F, 0x7C, 0xAD}));
    ch[0] = ESP_SIM_CRSF_CH_MAX;
    EXPECT_EQ(esp_sim_crsf_rc_frame(ch),
              bytes({0xC8, 0x18, 0x16, 0x13, 0x07, 0x1F, 0xF8, 0xC0, 0x07, 0x3E, 0xF0, 0x81, 0x0F,
                     0x7C, 0xE0, 0x03, 0x1F, 0xF8, 0xC0, 0x07, 0x3E, 0xF0, 0x81, 0x0F, 0x7C, 0x17}));
}
