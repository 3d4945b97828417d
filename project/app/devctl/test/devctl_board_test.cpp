// vq_devctl's board helpers: the backlight mapping, the -d argument rules and the
// whole-text sysfs write and read.
#include "../src/devctl_daemon.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <vector>

TEST(DevctlBoard, BrightnessMapsPercentOntoTheBacklight)
{
    struct {
        int percent, ui, hw;
    } cases[] = {
        {-5, 10, 76}, {5, 10, 76}, {10, 10, 76}, {11, 11, 78}, {50, 50, 156},
        {70, 70, 195}, {99, 99, 253}, {100, 100, 255}, {150, 100, 255},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(devctl_brightness_ui(c.percent), c.ui) << c.percent;
        EXPECT_EQ(devctl_brightness_hw(c.percent), c.hw) << c.percent;
    }
}

TEST(DevctlBoard, DeviceArgument)
{
    struct {
        std::vector<const char *> args;
        const char *device;
    } cases[] = {
        {{}, "/dev/ttyS5"},
        {{"-d"}, "/dev/ttyS5"},
        {{"-d", "/dev/ttyS1"}, "/dev/ttyS1"},
        {{"-d", "/dev/ttyS1", "-d", "/dev/ttyS2"}, "/dev/ttyS2"},
        {{"-d", "/dev/ttyS1", "-d"}, "/dev/ttyS1"},
        {{"-x", "-v", "/dev/ttyS1"}, "/dev/ttyS5"},
        {{"-d", ""}, ""},
    };
    for (const auto &c : cases) {
        std::vector<char *> argv = {const_cast<char *>("vq_devctl")};
        for (const char *a : c.args)
            argv.push_back(const_cast<char *>(a));
        EXPECT_EQ(devctl_parse_device((int)argv.size(), argv.data()), c.device) << argv.size();
    }
}

TEST(DevctlBoard, SysfsWriteReplacesTheWholeTextAndReadTakesTheLowByte)
{
    std::string node = testing::TempDir() + "/devctl_node";
    std::ofstream(node) << "195\n";
    ASSERT_EQ(devctl_write_sysfs(node.c_str(), "1000"), 0);
    std::stringstream s;
    s << std::ifstream(node).rdbuf();
    EXPECT_EQ(s.str(), "1000");

    uint8_t v = 0xEE;
    std::ofstream(node) << "259\n";
    ASSERT_EQ(devctl_read_sysfs_u8(node.c_str(), &v), 0);
    EXPECT_EQ(v, 3);

    std::string missing = testing::TempDir() + "/devctl_no_such_node";
    EXPECT_EQ(devctl_write_sysfs(missing.c_str(), "1"), -1);
    EXPECT_EQ(devctl_read_sysfs_u8(missing.c_str(), &v), -1);
    std::ifstream created(missing);
    EXPECT_FALSE(created.good()) << "a write must not create a missing node";
}
