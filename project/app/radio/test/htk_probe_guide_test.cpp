// htk_probe's names and its guidance for the person turning the device.
#include "htk_probe_guide.h"

#include <gtest/gtest.h>

TEST(HtkProbeGuide, Names)
{
    struct {
        uint8_t v;
        const char *echo, *type, *state;
    } cases[] = {
        {0, "NONE", "idle", "IDLE"},     {1, "ACCE_OK", "ACCE", "RUNNING"}, {2, "GYRO_OK", "GYRO", "SUCCESS"},
        {3, "MAGN_OK", "MAGN", "FAILED"}, {4, "GZERO_OK", "???", "???"},     {5, "QUIT_OK", "???", "???"},
        {6, "???", "???", "???"},         {0x80, "???", "???", "???"},      {0x81, "ACCE_ERR", "???", "???"},
        {0x84, "GZERO_ERR", "???", "???"}, {0x85, "QUIT_ERR", "???", "???"}, {0x86, "???", "???", "???"},
    };
    for (auto &c : cases) {
        EXPECT_STREQ(htk_echo_name(c.v), c.echo) << (int)c.v;
        EXPECT_STREQ(htk_type_name(c.v), c.type) << (int)c.v;
        EXPECT_STREQ(htk_state_name(c.v), c.state) << (int)c.v;
    }
    const char *words[] = {"acce", "gyro", "magn", "zero", "quit"};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(htk_cmd_from_word(words[i]), i + 1);
    EXPECT_EQ(htk_cmd_from_word("ACCE"), -1);
    EXPECT_EQ(htk_cmd_from_word("acc"), -1);
    EXPECT_EQ(htk_cmd_from_word(""), -1);
}

static std::vector<std::string> run(uint8_t cmd, std::initializer_list<int> progress)
{
    htk_guide_t g;
    htk_guide_init(&g, cmd);
    std::vector<std::string> all;
    for (int p : progress)
        for (const std::string &l : htk_guide_step(&g, p))
            all.push_back(std::to_string(p) + ": " + l);
    return all;
}

TEST(HtkProbeGuide, AccelerometerFaces)
{
    EXPECT_EQ(run(1, {60, 100, 100, 20}),
              std::vector<std::string>({"100: [CAL] >>> Face calibrated (100%) <<<",
                                        "100: [CAL] Flip device to next face and hold still...",
                                        "20: [CAL] Current face done. Hold still on new face..."}));
}

TEST(HtkProbeGuide, MagnetometerStages)
{
    EXPECT_EQ(run(3, {80, 100, 100, 30, 70, 100}),
              std::vector<std::string>({"100: [CAL] Stage 1 progress=100%, prepare to flip...",
                                        "30: [CAL] >>> Stage 1 complete (horizontal rotation) <<<",
                                        "30: [CAL] Flip 90 degrees, rotate around vertical axis...",
                                        "100: [CAL] Stage 2 progress=100%, waiting for result..."}));
    // No earlier cycle: a first 100 gives no stage line.
    EXPECT_TRUE(run(3, {100}).empty());
}

TEST(HtkProbeGuide, NoGuidanceForOtherCommands)
{
    for (uint8_t cmd : {2, 4, 5})
        EXPECT_TRUE(run(cmd, {0, 100, 20, 100}).empty()) << (int)cmd;
}
