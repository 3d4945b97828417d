// ESP8285 updater codecs: SLIP both ways, the loader's command and FLASH_DATA packets
// against bytes written out by hand, reply acceptance, progress steps, and the
// versions in image names and in vendor storage.
#include "esp_ota.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

typedef std::vector<uint8_t> bytes_t;

TEST(EspSlip, EncodesEscapesAndDecodesBack)
{
    bytes_t packet = {0x01, 0xC0, 0x02, 0xDB, 0x03};
    bytes_t wire = slip_encode(packet.data(), packet.size());
    EXPECT_EQ(wire, (bytes_t{0xC0, 0x01, 0xDB, 0xDC, 0x02, 0xDB, 0xDD, 0x03, 0xC0}));

    slip_decoder_t d;
    slip_decoder_reset(&d, ESP_SLIP_KEEP_MAX);
    bytes_t stream = {0x55, 0x13, 0xDB}; // junk before the first 0xC0 is ignored
    stream.insert(stream.end(), wire.begin(), wire.end());
    std::vector<bytes_t> frames;
    for (uint8_t b : stream)
        if (slip_decoder_feed(&d, b))
            frames.emplace_back(d.buf, d.buf + d.len);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], packet);

    // Back-to-back frames share no end byte; an empty frame is no frame.
    slip_decoder_reset(&d, ESP_SLIP_KEEP_MAX);
    frames.clear();
    for (uint8_t b : bytes_t{0xC0, 0xC0, 0x0A, 0xC0, 0xC0, 0x0B, 0xC0})
        if (slip_decoder_feed(&d, b))
            frames.emplace_back(d.buf, d.buf + d.len);
    EXPECT_EQ(frames, (std::vector<bytes_t>{{0x0A}, {0x0B}}));

    // A frame longer than the kept bytes is cut at the limit.
    slip_decoder_reset(&d, 4);
    int done = 0;
    for (uint8_t b : bytes_t{0xC0, 1, 2, 3, 4, 5, 6, 0xC0})
        done += slip_decoder_feed(&d, b);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(bytes_t(d.buf, d.buf + d.len), (bytes_t{1, 2, 3, 4}));
}

TEST(EspRom, CommandPackets)
{
    uint8_t sync[36] = {0x07, 0x07, 0x12, 0x20};
    for (int i = 4; i < 36; i++)
        sync[i] = 0x55;
    bytes_t p = esp_rom_command(ESP_CMD_SYNC, sync, sizeof sync, 0);
    bytes_t head = {0x00, 0x08, 0x24, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x07, 0x12, 0x20, 0x55};
    ASSERT_EQ(p.size(), 44u);
    EXPECT_EQ(bytes_t(p.begin(), p.begin() + 13), head);

    // The last block of a 2051-byte image: 3 bytes and 1021 bytes of 0xFF padding; the
    // checksum covers all 1024: EF ^ 01 ^ 02 ^ 03 ^ FF (an odd count of FF) = 10.
    const uint8_t tail[] = {0x01, 0x02, 0x03};
    bytes_t d = esp_rom_flash_data(2, tail, sizeof tail);
    ASSERT_EQ(d.size(), 8u + 16u + 1024u);
    bytes_t expect_head = {0x00, 0x03, 0x10, 0x04, 0x10, 0x00, 0x00, 0x00, // 1040 bytes, checksum 0x10
                           0x00, 0x04, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, // block size, sequence 2
                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0xFF};
    EXPECT_EQ(bytes_t(d.begin(), d.begin() + 28), expect_head);
    EXPECT_EQ(d.back(), 0xFF);

    // A full block of 0xC0: an even count, checksum EF; on the wire every 0xC0 is DB DC.
    bytes_t full(1024, 0xC0);
    d = esp_rom_flash_data(0, full.data(), full.size());
    EXPECT_EQ(d[4], 0xEF);
    bytes_t wire = slip_encode(d.data(), d.size());
    EXPECT_EQ(wire.size(), 2 + 24 + 2 * 1024u);
    EXPECT_EQ(bytes_t(wire.end() - 3, wire.end()), (bytes_t{0xDB, 0xDC, 0xC0}));
}

TEST(EspRom, ReplyAcceptance)
{
    struct {
        const char *what;
        bytes_t reply;
        uint8_t cmd;
        int rc;
        uint8_t status, err;
    } cases[] = {
        {"ok", {0x01, 0x08, 0x02, 0x00, 0, 0, 0, 0, 0x00, 0x00}, ESP_CMD_SYNC, 0, 0, 0},
        {"status failure", {0x01, 0x03, 0x02, 0x00, 0, 0, 0, 0, 0x01, 0x07}, ESP_CMD_FLASH_DATA, -1, 1, 7},
        {"other command", {0x01, 0x02, 0x02, 0x00, 0, 0, 0, 0, 0x00, 0x00}, ESP_CMD_FLASH_DATA, -1, 0, 0},
        {"a request, not a reply", {0x00, 0x08, 0x02, 0x00, 0, 0, 0, 0, 0x00, 0x00}, ESP_CMD_SYNC, -1, 0, 0},
        {"too short", {0x01, 0x04, 0x00, 0x00, 0, 0, 0}, ESP_CMD_FLASH_END, -1, 0, 0},
        {"header only counts", {0x01, 0x04, 0x00, 0x00, 0, 0, 0, 0}, ESP_CMD_FLASH_END, 0, 0, 0},
    };
    for (const auto &c : cases) {
        uint8_t status = 9, err = 9;
        EXPECT_EQ(esp_rom_reply_check(c.reply.data(), c.reply.size(), c.cmd, &status, &err), c.rc) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(err, c.err) << c.what;
    }
}

TEST(EspRom, ProgressEveryFivePercent)
{
    struct {
        long size;
        int step;
    } cases[] = {{3000, 1}, {19456, 1}, {19457, 1}, {40960, 2}, {1048576, 51}};
    for (const auto &c : cases)
        EXPECT_EQ(esp_rom_progress_step(c.size), c.step) << c.size;
}

TEST(EspVersion, NamesAndChoice)
{
    struct {
        const char *name;
        int rc, major, minor;
    } cases[] = {
        {"esp_rx_v1.2.bin", 0, 1, 2}, {"esp-v1.10.bin", 0, 1, 10}, {"fw_v3.0_beta.bin", 0, 3, 0},
        {"esp_v1.2.txt", -1, 0, 0},   {"esp_v1.bin", -1, 0, 0},    {"espv1.2.bin", -1, 0, 0},
        {"esp_v.2.bin", -1, 0, 0},    {"x_vx_v2.5.bin", 0, 2, 5},  {"..", -1, 0, 0},
    };
    for (const auto &c : cases) {
        int major = 0, minor = 0;
        EXPECT_EQ(esp_image_version(c.name, &major, &minor), c.rc) << c.name;
        if (c.rc == 0) {
            EXPECT_EQ(major, c.major) << c.name;
            EXPECT_EQ(minor, c.minor) << c.name;
        }
    }
    // The highest version wins, whatever the directory order.
    EXPECT_EQ(esp_pick_image({".", "esp_v1.9.bin", "readme", "esp_v1.10.bin", "esp_v0.99.bin"}), 3);
    EXPECT_EQ(esp_pick_image({"b_v2.0.bin", "a_v2.0.bin"}), 1);
    EXPECT_EQ(esp_pick_image({"readme.txt", "fw.bin"}), -1);
}

TEST(EspVersion, StoredVersionDecision)
{
    struct {
        const char *stored;
        int major, minor;
        bool update;
    } cases[] = {
        {"0.0", 0, 0, true},  {"1.9", 1, 10, true}, {"1.9", 1, 9, false}, {"1.10", 1, 9, false},
        {"2.0", 1, 99, false}, {"1.9", 2, 0, true}, {"garbage", 0, 1, true}, {"", 1, 0, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(esp_version_wants_update(c.stored, c.major, c.minor), c.update)
            << c.stored << " vs " << c.major << "." << c.minor;
}
