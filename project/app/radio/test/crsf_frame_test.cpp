// CRSF codec and control frame: CRC-8/DVB-S2, the 10-bit scaling, the switch
// thresholds, channel unpacking, a golden control frame and the parser against
// garbage, bad lengths, bad check values, other types and split input.
#include "crsf_bridge.h"

#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

// Packs 16 channel values of 11 bits, little-endian, as a radio sends them.
static std::vector<uint8_t> rc_frame(const uint16_t ch[CRSF_CHANNELS])
{
    std::vector<uint8_t> f = {CRSF_SYNC, 24, CRSF_TYPE_RC_CHANNELS};
    uint32_t bits = 0;
    int have = 0;
    for (int i = 0; i < CRSF_CHANNELS; i++) {
        bits |= (uint32_t)(ch[i] & 0x7FF) << have;
        have += 11;
        while (have >= 8) {
            f.push_back((uint8_t)bits);
            bits >>= 8;
            have -= 8;
        }
    }
    f.push_back(crsf_crc8(f.data() + 2, f.size() - 2));
    return f;
}

static void centred(uint16_t ch[CRSF_CHANNELS])
{
    for (int i = 0; i < CRSF_CHANNELS; i++)
        ch[i] = CRSF_CH_MID;
}

TEST(CrsfCodec, Crc8IsDvbS2)
{
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(crsf_crc8(check, sizeof check), 0xBC); // the catalogue's check value
    EXPECT_EQ(crsf_crc8(nullptr, 0), 0x00);
    const uint8_t one[] = {0x01};
    EXPECT_EQ(crsf_crc8(one, 1), 0xD5);
}

TEST(CrsfCodec, TenBitScaling)
{
    struct {
        uint16_t in, out;
    } cases[] = {{0, 0}, {171, 0}, {172, 0}, {173, 1}, {992, 512}, {1810, 1022}, {1811, 1023}, {2047, 1023}, {1000, 517}};
    for (const auto &c : cases)
        EXPECT_EQ(crsf_to_10bit(c.in), c.out) << c.in;
}

TEST(CrsfCodec, SwitchThresholds)
{
    struct {
        uint16_t v;
        int three, two;
    } cases[] = {{172, SWITCH3_LOW, 0},     {593, SWITCH3_LOW, 0},     {594, SWITCH3_MIDDLE, 0},
                 {992, SWITCH3_MIDDLE, 0},  {993, SWITCH3_MIDDLE, 1}, {1394, SWITCH3_MIDDLE, 1},
                 {1395, SWITCH3_HIGH, 1},   {1811, SWITCH3_HIGH, 1}};
    for (const auto &c : cases) {
        EXPECT_EQ(switch3_state(c.v), c.three) << c.v;
        EXPECT_EQ(switch2_state(c.v), c.two) << c.v;
    }
}

TEST(CrsfCodec, ControlFrameBytes)
{
    uint16_t ch[CRSF_CHANNELS];
    centred(ch);
    for (int i = 4; i < 9; i++)
        ch[i] = CRSF_CH_MIN; // every switch low
    uint8_t out[K4X7_RC_FRAME_LEN];
    ASSERT_EQ(k4x7_rc_frame_build(ch, out), 10u);
    const uint8_t golden[] = {0xAB, 0x80, 0x07, 0x00, 0x02, 0x08, 0x20, 0x80, 0x00, 0x2D};
    EXPECT_EQ(0, memcmp(out, golden, 10));

    // Sticks 0, 1023, 1, 1022; ch5 993 (bit 0), ch6 high (bit 2), ch7 middle (bit 5),
    // ch8 low, ch9 1811 (bit 1): switch byte 0x27.
    uint16_t b[CRSF_CHANNELS] = {172, 1811, 173, 1810, 993, 1395, 594, 593, 1811, 2047, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(k4x7_rc_frame_build(b, out), 10u);
    // 40 bits: 0 | 1023<<10 | 1<<20 | 1022<<30 -> 00 FC 1F 80 FF
    const uint8_t mixed[] = {0xAB, 0x80, 0x07, 0x00, 0xFC, 0x1F, 0x80, 0xFF, 0x27, 0x00};
    EXPECT_EQ(0, memcmp(out, mixed, 9));
    uint8_t x = 0;
    for (int i = 1; i < 9; i++)
        x ^= mixed[i];
    EXPECT_EQ(out[9], x);

    // Each three-position channel at middle sets its upper bit, at high its lower one.
    centred(b);
    b[5] = b[6] = b[7] = 1000;
    k4x7_rc_frame_build(b, out);
    EXPECT_EQ(out[8], 0xA8); // bits 3, 5, 7
    b[5] = b[6] = b[7] = 1811;
    k4x7_rc_frame_build(b, out);
    EXPECT_EQ(out[8], 0x54); // bits 2, 4, 6

    // Each two-position switch moved alone sets only its own bit (the three-position ones
    // stay at middle: 0xA8).
    struct {
        int channel; // index: 4 is channel 5, 8 is channel 9
        uint16_t v;
        uint8_t byte;
    } alone[] = {{4, 993, 0xA9}, {8, 993, 0xAA}, {4, 1811, 0xA9}, {8, 1811, 0xAA}, {4, 992, 0xA8}, {8, 992, 0xA8}};
    for (const auto &c : alone) {
        centred(b);
        b[c.channel] = c.v;
        k4x7_rc_frame_build(b, out);
        EXPECT_EQ(out[8], c.byte) << "channel " << c.channel + 1 << " at " << c.v;
    }
}

TEST(CrsfCodec, UnpackRoundTrip)
{
    uint16_t ch[CRSF_CHANNELS], got[CRSF_CHANNELS];
    for (int i = 0; i < CRSF_CHANNELS; i++)
        ch[i] = (uint16_t)(172 + i * 101);
    ch[15] = 0x7FF;
    std::vector<uint8_t> f = rc_frame(ch);
    ASSERT_EQ(f.size(), (size_t)CRSF_RC_FRAME_LEN);
    EXPECT_EQ(crsf_frame_check(f.data(), f.size()), 0);
    crsf_unpack_channels(f.data() + 3, got);
    EXPECT_EQ(0, memcmp(ch, got, sizeof ch));
    // The first channel in bits 0..10: 172 = 0x0AC gives AC, then its top 3 bits low in byte 1.
    EXPECT_EQ(f[3], 0xAC);
}

// Out of a byte stream: the frames the parser hands over and the CRC errors it counts.
static void parse(const std::vector<uint8_t> &bytes, std::vector<std::vector<uint8_t>> &frames, int &bad)
{
    crsf_parser_t p;
    crsf_parser_reset(&p);
    frames.clear();
    bad = 0;
    for (uint8_t b : bytes) {
        int r = crsf_parser_feed(&p, b);
        if (r == CRSF_FEED_FRAME)
            frames.emplace_back(p.buf, p.buf + p.len);
        else if (r == CRSF_FEED_BAD_CRC)
            bad++;
    }
}

TEST(CrsfParser, ResynchronisesAndCountsOnlyRealErrors)
{
    uint16_t ch[CRSF_CHANNELS];
    centred(ch);
    std::vector<uint8_t> good = rc_frame(ch);
    std::vector<uint8_t> badcrc = good;
    badcrc.back() ^= 0x01;
    std::vector<uint8_t> stats = {CRSF_SYNC, 12, 0x14, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    stats.push_back(crsf_crc8(stats.data() + 2, stats.size() - 2));

    struct {
        const char *what;
        std::vector<std::vector<uint8_t>> pieces;
        size_t frames;
        int bad;
    } cases[] = {
        {"garbage before", {{0x00, 0xFF, 0x13, 0x16, 0x18}, good}, 1, 0},
        {"length 63 abandoned", {{CRSF_SYNC, 63}, good}, 1, 0},
        {"length 1 abandoned", {{CRSF_SYNC, 1}, good}, 1, 0},
        {"wrong check value", {badcrc, good}, 1, 1},
        {"another type passes the check", {stats, good}, 2, 0},
        {"two frames back to back", {good, good}, 2, 0},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> bytes;
        for (const auto &p : c.pieces)
            bytes.insert(bytes.end(), p.begin(), p.end());
        std::vector<std::vector<uint8_t>> frames;
        int bad;
        parse(bytes, frames, bad);
        EXPECT_EQ(frames.size(), c.frames) << c.what;
        EXPECT_EQ(bad, c.bad) << c.what;
        if (!frames.empty()) {
            EXPECT_EQ(frames.back(), good) << c.what;
        }
    }
}

TEST(CrsfParser, ForwardsOnlyRcFramesOneWriteEach)
{
    int pipe_fd[2];
    ASSERT_EQ(pipe(pipe_fd), 0);
    crsf_ctx_t ctx;
    ctx.out_fd = pipe_fd[1];
    ctx.rx = ctx.fwd = ctx.crc_err = 0;
    uint16_t ch[CRSF_CHANNELS];
    centred(ch);
    std::vector<uint8_t> good = rc_frame(ch);
    std::vector<uint8_t> stats = {CRSF_SYNC, 4, 0x14, 1, 2};
    stats.push_back(crsf_crc8(stats.data() + 2, stats.size() - 2));

    crsf_forward_frame(&ctx, stats.data(), stats.size());
    EXPECT_EQ(ctx.rx, 0u);
    EXPECT_EQ(ctx.fwd, 0u);
    crsf_forward_frame(&ctx, good.data(), good.size());
    crsf_forward_frame(&ctx, good.data(), good.size());
    EXPECT_EQ(ctx.rx, 2u);
    EXPECT_EQ(ctx.fwd, 2u);
    uint8_t out[32];
    ASSERT_EQ(read(pipe_fd[0], out, sizeof out), 20);
    const uint8_t centre[] = {0xAB, 0x80, 0x07, 0x00, 0x02, 0x08, 0x20, 0x80, 0x00, 0x2D};
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(0, memcmp(out + 10 * i, centre, 8));
        EXPECT_EQ(out[10 * i + 8], 0xA8); // channels 6 to 8 at 992 are middle
    }
    close(pipe_fd[0]);
    close(pipe_fd[1]);
}
