// Head-tracker frames against bytes written out by hand: CRC, command frames,
// status and GBC decoding, and the frame scanner's resynchronisation rules.
#include "htk_uart.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

typedef std::vector<uint8_t> bytes;

// Status: echo 1, type 1, 50 %, error 3, roll 00 40 (90), pitch 00 C0 (-90), yaw 0D 11 (0x110D).
static const bytes STATUS_A = {0x3A, 0x91, 0x01, 0x01, 0x32, 0x03, 0x00, 0x40,
                               0x00, 0xC0, 0x0D, 0x11, 0x00, 0x00, 0x86, 0x0E};
// Status: echo 0x81, type 0, error 7, roll 0x0D13, pitch 0x1311, yaw 0x7FFF.
static const bytes STATUS_B = {0x3A, 0x91, 0x81, 0x00, 0x00, 0x07, 0x13, 0x0D,
                               0x11, 0x13, 0xFF, 0x7F, 0x00, 0x00, 0xAD, 0x64};
// GBC: byte 2 0x1B (mode 3, sensor 3), roll 90, pitch -90, yaw 0.
static const bytes GBC_A = {0xA5, 0x5A, 0x1B, 0x00, 0x40, 0x00, 0x0C, 0x00, 0x25, 0x59};
// GBC: byte 2 0xFB (mode 3, sensor -1), roll -90, pitch 90, yaw -90.
static const bytes GBC_B = {0xA5, 0x5A, 0xFB, 0x00, 0xC0, 0x00, 0x04, 0xC0, 0x23, 0xBC};

TEST(HtkFrame, Crc16XmodemCheckValue)
{
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(htk_crc16(check, sizeof check), 0x31C3);
    EXPECT_EQ(htk_crc16(STATUS_A.data(), STATUS_A.size()), 0); // over its stored CRC
    EXPECT_EQ(htk_crc16(GBC_A.data(), GBC_A.size()), 0);
}

TEST(HtkFrame, CommandFrames)
{
    struct {
        uint8_t cmd;
        bytes frame;
    } cases[] = {
        {HTK_CMD_QUIT, {0xC5, 0x6E, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x07, 0x2D}},
        {HTK_CMD_ACCE, {0xC5, 0x6E, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0A, 0xF9}},
    };
    for (auto &c : cases) {
        uint8_t out[16];
        htk_build_command(c.cmd, out);
        EXPECT_EQ(bytes(out, out + 16), c.frame) << "cmd " << (int)c.cmd;
        uint8_t packet[16] = {0xFF, 0xFF, c.cmd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        htk_seal_packet(packet);
        EXPECT_EQ(bytes(packet, packet + 16), c.frame);
    }
}

TEST(HtkFrame, DecodesStatusAndGbcAngles)
{
    htk_status_t s;
    htk_decode_status(STATUS_A.data(), &s);
    EXPECT_EQ(bytes(s.status, s.status + 4), bytes({0x01, 0x01, 0x32, 0x03}));
    EXPECT_FLOAT_EQ(s.roll, 90.0f);
    EXPECT_FLOAT_EQ(s.pitch, -90.0f);
    EXPECT_FLOAT_EQ(s.yaw, 0x110D * 180.0f / 32768.0f);
    htk_decode_status(STATUS_B.data(), &s);
    EXPECT_FLOAT_EQ(s.yaw, 32767 * 180.0f / 32768.0f);

    struct {
        const bytes &frame;
        uint8_t mode;
        int8_t sensor;
        float roll, pitch, yaw;
    } cases[] = {
        {GBC_A, 3, 3, 90.0f, -90.0f, 0.0f},
        {GBC_B, 3, -1, -90.0f, 90.0f, -90.0f},
    };
    for (auto &c : cases) {
        htk_gbc_t g;
        htk_decode_gbc(c.frame.data(), &g);
        EXPECT_EQ(g.mode, c.mode);
        EXPECT_EQ(g.sensor, c.sensor);
        EXPECT_FLOAT_EQ(g.roll, c.roll);
        EXPECT_FLOAT_EQ(g.pitch, c.pitch);
        EXPECT_FLOAT_EQ(g.yaw, c.yaw);
        EXPECT_EQ(bytes(g.raw, g.raw + 10), c.frame);
    }
}

static bytes cat(std::initializer_list<bytes> parts)
{
    bytes out;
    for (const bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

static bytes corrupt(bytes f, size_t at)
{
    f[at] ^= 0x01;
    return f;
}

TEST(HtkFrame, ScannerTable)
{
    struct {
        const char *name;
        std::vector<bytes> reads;
        const bytes *status; // expected last status frame, nullptr none
        const bytes *gbc;
        size_t left; // bytes kept for the next read
        bytes behind = {}; // left in the buffer past its fill by earlier traffic
    } cases[] = {
        {"garbage before a frame", {cat({{0x00, 0x3A, 0xFF, 0xA5, 0x13}, STATUS_A})}, &STATUS_A, nullptr, 0},
        {"frame split across reads", {bytes(STATUS_A.begin(), STATUS_A.begin() + 7), bytes(STATUS_A.begin() + 7, STATUS_A.end())},
         &STATUS_A, nullptr, 0},
        {"bad CRC skipped, next found", {cat({corrupt(STATUS_B, 15), STATUS_A})}, &STATUS_A, nullptr, 0},
        {"bad frame keeps the last good copy", {STATUS_A, corrupt(STATUS_B, 9)}, &STATUS_A, nullptr, 0},
        {"both kinds, latest wins", {cat({GBC_A, STATUS_B, GBC_B, STATUS_A})}, &STATUS_A, &GBC_B, 0},
        {"bad GBC skipped whole", {cat({corrupt(GBC_A, 8), GBC_B})}, nullptr, &GBC_B, 0},
        {"partial frame waits", {cat({STATUS_A, bytes(GBC_A.begin(), GBC_A.begin() + 6)})}, &STATUS_A, nullptr, 6},
        {"one byte waits", {{0x3A}}, nullptr, nullptr, 1},
        // The missing last byte sits behind the fill: the scanner must not read it.
        {"GBC 9 of 10 bytes waits", {bytes(GBC_A.begin(), GBC_A.begin() + 9)}, nullptr, nullptr, 9, GBC_A},
        {"GBC split 9 + 1", {bytes(GBC_A.begin(), GBC_A.begin() + 9), bytes(GBC_A.begin() + 9, GBC_A.end())}, nullptr,
         &GBC_A, 0, GBC_A},
    };
    for (auto &c : cases) {
        htk_uart u;
        if (!c.behind.empty())
            memcpy(u.buf, c.behind.data(), c.behind.size());
        for (const bytes &r : c.reads)
            htk_parse(&u, r.data(), r.size());
        htk_status_t s, want_s;
        htk_gbc_t g;
        ASSERT_EQ(htk_get_status(&u, &s), c.status ? 0 : -1) << c.name;
        if (c.status) {
            htk_decode_status(c.status->data(), &want_s);
            EXPECT_EQ(bytes(s.status, s.status + 4), bytes(want_s.status, want_s.status + 4)) << c.name;
            EXPECT_EQ(s.roll, want_s.roll) << c.name;
        }
        ASSERT_EQ(htk_get_gbc(&u, &g), c.gbc ? 0 : -1) << c.name;
        if (c.gbc) {
            EXPECT_EQ(bytes(g.raw, g.raw + 10), *c.gbc) << c.name;
        }
        EXPECT_EQ(u.fill, c.left) << c.name;
    }
}

TEST(HtkFrame, GettersRejectNullArguments)
{
    htk_uart u;
    htk_parse(&u, STATUS_A.data(), STATUS_A.size());
    EXPECT_EQ(htk_get_status(&u, nullptr), -1);
    EXPECT_EQ(htk_get_status(nullptr, nullptr), -1);
}
