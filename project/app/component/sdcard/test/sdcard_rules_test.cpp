// SD card control rules that need no card: the whole-disk name of a format target,
// the mkfs argument vector (a label stays one literal argument) and the capacity.
#include "sdcard_internal.h"

#include <gtest/gtest.h>

TEST(SdcardRules, FormatTargetIsTheWholeDisk)
{
    struct { const char *dev, *whole; } cases[] = {
        {"/dev/mmcblk1p1", "/dev/mmcblk1"}, {"/dev/mmcblk0p12", "/dev/mmcblk0"}, {"/dev/mmcblk1", "/dev/mmcblk1"},
        {"/dev/mmcblk0", "/dev/mmcblk0"},   {"/dev/sdap", "/dev/sdap"},          {"p1", "p1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sdcard_whole_disk(c.dev), c.whole) << c.dev;
}

TEST(SdcardRules, MkfsArgumentsTakeTheLabelLiterally)
{
    using v = std::vector<std::string>;
    EXPECT_EQ(sdcard_mkfs_argv(true, "CARD", "/dev/mmcblk1"),
              (v{"/usr/sbin/mkfs.fat", "-I", "-F", "32", "-n", "CARD", "/dev/mmcblk1"}));
    EXPECT_EQ(sdcard_mkfs_argv(false, nullptr, "/dev/mmcblk1"), (v{"mkfs.vfat", "-F", "32", "/dev/mmcblk1"}));
    EXPECT_EQ(sdcard_mkfs_argv(true, "a\" $(x) ;b", "/dev/mmcblk0"),
              (v{"/usr/sbin/mkfs.fat", "-I", "-F", "32", "-n", "a\" $(x) ;b", "/dev/mmcblk0"}));
}

TEST(SdcardRules, CapacityFromStatistics)
{
    struct statvfs st = {};
    st.f_frsize = 4096;
    st.f_blocks = 1000;
    st.f_bavail = 250;
    sdcard_capacity_t c;
    sdcard_capacity_from(st, &c);
    EXPECT_EQ(c.total_bytes, 4096000u);
    EXPECT_EQ(c.free_bytes, 1024000u);
    EXPECT_EQ(c.used_bytes, 3072000u);
    EXPECT_DOUBLE_EQ(c.usage_percent, 75.0);
    EXPECT_EQ(c.block_size, 4096u);
    EXPECT_EQ(c.total_blocks, 1000u);
    EXPECT_EQ(c.free_blocks, 250u);
    st.f_blocks = 0;
    st.f_bavail = 0;
    sdcard_capacity_from(st, &c);
    EXPECT_EQ(c.usage_percent, 0.0);
}
