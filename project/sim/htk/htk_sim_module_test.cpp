// The simulated module against hand-written frames, and its scripted answers to
// command frames: a calibration to its result, a busy module, the record.
#include "htk_sim_module.h"

#include <gtest/gtest.h>

typedef std::vector<uint8_t> bytes;

static int control(htk_sim_module_t *m, const std::string &line)
{
    std::vector<std::string> words;
    size_t pos = 0;
    while (pos < line.size()) {
        size_t end = line.find(' ', pos);
        if (end == std::string::npos)
            end = line.size();
        words.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    std::string reply;
    return htk_sim_module_control(m, words, reply);
}

// The goggles' command frames, written out by hand with their CRC.
static bytes command_frame(uint8_t cmd)
{
    static const uint8_t crc[6][2] = {{0x09, 0x8C}, {0x0A, 0xF9}, {0x0F, 0x66},
                                      {0x0C, 0x13}, {0x04, 0x58}, {0x07, 0x2D}};
    bytes f = {0xC5, 0x6E, cmd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, crc[cmd][0], crc[cmd][1]};
    return f;
}

static void command(htk_sim_module_t *m, uint8_t cmd)
{
    bytes f = command_frame(cmd);
    htk_sim_module_receive(m, f.data(), 8); // split across two reads
    htk_sim_module_receive(m, f.data() + 8, 8);
}

TEST(HtkSimModule, CrcIsXmodem)
{
    const char *check = "123456789";
    EXPECT_EQ(htk_sim_crc16((const uint8_t *)check, 9), 0x31C3);
    EXPECT_EQ(htk_sim_crc16(nullptr, 0), 0);
}

TEST(HtkSimModule, FramesMatchHandWrittenBytes)
{
    htk_sim_module_t m;
    htk_sim_module_init(&m);
    ASSERT_EQ(control(&m, "raw 0x4000 -16384 0x110D"), 0);
    ASSERT_EQ(control(&m, "gbc on 90 -90 0 3 3"), 0);
    m.echo = 1, m.type = 1, m.progress = 0x32, m.error = 3;
    bytes want = {0x3A, 0x91, 0x01, 0x01, 0x32, 0x03, 0x00, 0x40, 0x00, 0xC0, 0x0D, 0x11, 0x00, 0x00, 0x86, 0x0E,
                  0xA5, 0x5A, 0x1B, 0x00, 0x40, 0x00, 0x0C, 0x00, 0x25, 0x59};
    EXPECT_EQ(htk_sim_module_tick(&m), want);
    ASSERT_EQ(control(&m, "silent on"), 0);
    EXPECT_TRUE(htk_sim_module_tick(&m).empty());
    EXPECT_EQ(control(&m, "angles 1 2"), -1);
    EXPECT_EQ(control(&m, "calib maybe"), -1);
}

TEST(HtkSimModule, ScriptedCalibrationAndBusyModule)
{
    htk_sim_module_t m;
    htk_sim_module_init(&m);
    ASSERT_EQ(control(&m, "calib fail 10,60 7"), 0);
    command(&m, HTK_SIM_CMD_ACCE);
    EXPECT_EQ(m.type, 1);
    EXPECT_EQ(m.progress, 10);
    for (int i = 0; i < HTK_SIM_FRAMES_PER_STEP; i++)
        htk_sim_module_tick(&m);
    EXPECT_EQ(m.progress, 60);
    command(&m, HTK_SIM_CMD_ACCE); // a repeat does not restart it
    EXPECT_EQ(m.progress, 60);
    for (int i = 0; i < HTK_SIM_FRAMES_PER_STEP; i++)
        htk_sim_module_tick(&m);
    EXPECT_EQ(m.echo, 0x81);
    EXPECT_EQ(m.type, 0);
    EXPECT_EQ(m.error, 7);

    ASSERT_EQ(control(&m, "busy 2 2"), 0);
    command(&m, HTK_SIM_CMD_GYRO); // ignored while busy
    command(&m, HTK_SIM_CMD_QUIT);
    EXPECT_EQ(m.type, 2);
    command(&m, HTK_SIM_CMD_POLL);
    command(&m, HTK_SIM_CMD_QUIT);
    EXPECT_EQ(m.type, 0);
    EXPECT_EQ(m.echo, HTK_SIM_CMD_QUIT);

    bytes bad = command_frame(HTK_SIM_CMD_ZERO);
    bad[15] ^= 1;
    htk_sim_module_receive(&m, bad.data(), bad.size());
    EXPECT_EQ(m.cmds, bytes({1, 1, 2, 5, 5}));
    EXPECT_EQ(m.polls, 1u);
    EXPECT_EQ(m.bad, 1u);
}
