// Sysfs attribute access on plain files: the write replaces the whole text, the read
// takes one terminated text, and a missing node fails at the open with errno kept.
#include "sysfs_attr.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>

static std::string sysfs_test_node(const char *name, const char *text)
{
    std::string node = testing::TempDir() + "/" + name;
    std::ofstream(node) << text;
    return node;
}

static std::string sysfs_test_slurp(const std::string &node)
{
    std::stringstream s;
    s << std::ifstream(node).rdbuf();
    return s.str();
}

TEST(SysfsAttr, WritesReplaceTheWholeText)
{
    struct {
        const char *before;
        const char *text;
        long value;
        bool as_int;
        const char *after;
    } cases[] = {
        {"195\n", "1000", 0, false, "1000"},
        {"normal\n", "inversed", 0, false, "inversed"},
        {"1", "", 0, false, ""},
        {"0\n", nullptr, -42, true, "-42"},
        {"123456789\n", nullptr, 7, true, "7"},
    };
    for (const auto &c : cases) {
        std::string node = sysfs_test_node("sysfs_attr_node", c.before);
        sysfs_io_t io = {false, -7};
        int rc = c.as_int ? sysfs_write_int(node.c_str(), c.value, &io) : sysfs_write_text(node.c_str(), c.text, &io);
        EXPECT_EQ(rc, 0) << c.after;
        EXPECT_TRUE(io.opened) << c.after;
        EXPECT_EQ(io.done, (ssize_t)strlen(c.after)) << c.after;
        EXPECT_EQ(sysfs_test_slurp(node), c.after);
    }
    std::string node = sysfs_test_node("sysfs_attr_node", "5\n");
    EXPECT_EQ(sysfs_write_text(node.c_str(), "1", nullptr), 0);
    EXPECT_EQ(sysfs_test_slurp(node), "1");
}

TEST(SysfsAttr, ReadTakesOneTerminatedText)
{
    std::string node = sysfs_test_node("sysfs_attr_read", "259\n");
    char buf[64];
    sysfs_io_t io = {false, -7};
    ASSERT_EQ(sysfs_read_text(node.c_str(), buf, sizeof buf, &io), 0);
    EXPECT_TRUE(io.opened);
    EXPECT_EQ(io.done, 4);
    EXPECT_STREQ(buf, "259\n");

    char small[4];
    ASSERT_EQ(sysfs_read_text(node.c_str(), small, sizeof small, nullptr), 0);
    EXPECT_STREQ(small, "259");
}

TEST(SysfsAttr, MissingNodeFailsAtTheOpenWithErrnoKept)
{
    std::string missing = testing::TempDir() + "/sysfs_attr_no_such_dir/node";
    sysfs_io_t io = {true, 5};
    errno = 0;
    EXPECT_EQ(sysfs_write_text(missing.c_str(), "1", &io), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(io.opened);
    EXPECT_EQ(io.done, -1);

    char buf[8] = "junk";
    io = {true, 5};
    errno = 0;
    EXPECT_EQ(sysfs_read_text(missing.c_str(), buf, sizeof buf, &io), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(io.opened);
    EXPECT_EQ(io.done, -1);
    EXPECT_STREQ(buf, "");
}

TEST(SysfsAttr, FailedReadOrWriteKeepsItsErrno)
{
    // A directory opens read-only only; a read of it fails with EISDIR after the open.
    char buf[8];
    sysfs_io_t io = {false, 0};
    errno = 0;
    EXPECT_EQ(sysfs_read_text(testing::TempDir().c_str(), buf, sizeof buf, &io), -1);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_TRUE(io.opened);
    EXPECT_EQ(io.done, -1);

    // /dev/full opens for writing and fails every write with ENOSPC.
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    io = {false, 0};
    errno = 0;
    EXPECT_EQ(sysfs_write_text("/dev/full", "1", &io), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_TRUE(io.opened);
    EXPECT_EQ(io.done, -1);
}
