// The start mark: a touch creates the mark and moves its time on; no mark is ENOENT.
#include "factory_mark.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

TEST(FactoryMark, EachTouchMovesTheMarksTimeOn)
{
    std::string mark = testing::TempDir() + "/factory_mark";
    unlink(mark.c_str());
    struct timespec t = {1, 1};
    errno = 0;
    EXPECT_EQ(factory_mark_time(mark.c_str(), &t), -1);
    EXPECT_EQ(errno, ENOENT);

    ASSERT_EQ(factory_mark_touch(mark.c_str()), 0);
    // An old time on the mark, so that the touch's new time differs whatever the clock's grain.
    struct timespec old[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, mark.c_str(), old, 0), 0);
    ASSERT_EQ(factory_mark_time(mark.c_str(), &t), 0);
    EXPECT_EQ(t.tv_sec, 1000);
    ASSERT_EQ(factory_mark_touch(mark.c_str()), 0);
    ASSERT_EQ(factory_mark_time(mark.c_str(), &t), 0);
    EXPECT_GT(t.tv_sec, 1000);

    std::string nowhere = testing::TempDir() + "/factory_mark_no_dir/mark";
    EXPECT_EQ(factory_mark_touch(nowhere.c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    unlink(mark.c_str());
}
