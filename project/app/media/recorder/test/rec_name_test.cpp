// Recording names: local time prefix and the numbering rule.
#include "rec_mux.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>

namespace {
class RecName : public ::testing::Test {
  protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        char tmpl[] = "/tmp/rec_name.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { (void)system(("rm -rf " + dir).c_str()); }
    void touch(const std::string &name) { fclose(fopen((dir + "/" + name).c_str(), "w")); }
    std::string next(time_t when)
    {
        char path[512];
        EXPECT_EQ(rec_name_next(dir.c_str(), when, path, sizeof path), 0);
        return std::string(path).substr(dir.size() + 1);
    }
    std::string dir;
};
const time_t t0 = 1772600760; // 2026-03-04 05:06:00 UTC
}

TEST_F(RecName, NumbersAfterTheLargestOfTheSamePrefix)
{
    EXPECT_EQ(next(t0), "260304_0506_001.mp4");
    touch("260304_0506_001.mp4");
    EXPECT_EQ(next(t0 + 59), "260304_0506_002.mp4");
    touch("260304_0506_002.mp4");
    unlink((dir + "/260304_0506_001.mp4").c_str());
    EXPECT_EQ(next(t0), "260304_0506_003.mp4");
    touch("260304_0506_007.jpg"); // any extension counts
    touch("260304_0505_050.mp4"); // another minute does not
    EXPECT_EQ(next(t0), "260304_0506_008.mp4");
    EXPECT_EQ(next(t0 + 60), "260304_0507_001.mp4");
    touch("260304_0506_999.mp4");
    EXPECT_EQ(next(t0), "260304_0506_1000.mp4");
}

TEST_F(RecName, UnlistableFolderGivesOneAndLongPathsFail)
{
    char path[512];
    ASSERT_EQ(rec_name_next("/nonexistent/video", t0, path, sizeof path), 0);
    EXPECT_STREQ(path, "/nonexistent/video/260304_0506_001.mp4");
    EXPECT_EQ(rec_name_next("/nonexistent/video", t0, path, 20), -1);
}
