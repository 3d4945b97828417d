// Failure injection table: spec parsing, skips, counts and codes.
#include "stub_fail.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

TEST(StubFail, SkipsThenFailsForItsCount)
{
    ASSERT_EQ(stub_fail_set("A=0x55@2*2,B,C=-7*1"), 0);
    std::vector<int> a;
    for (int i = 0; i < 6; i++)
        a.push_back(stub_fail_take("A"));
    EXPECT_EQ(a, (std::vector<int>{0, 0, 0x55, 0x55, 0, 0}));
    EXPECT_EQ(stub_fail_take("B"), -1);
    EXPECT_EQ(stub_fail_take("B"), -1); // without a count: for ever
    EXPECT_EQ(stub_fail_take("C"), -7);
    EXPECT_EQ(stub_fail_take("C"), 0);
    EXPECT_EQ(stub_fail_take("D"), 0);
    ASSERT_EQ(stub_fail_set(nullptr), 0);
    EXPECT_EQ(stub_fail_take("B"), 0);
}

TEST(StubFail, BadSpecsAreRefusedAndKeepTheTable)
{
    ASSERT_EQ(stub_fail_set("B"), 0);
    for (const char *bad : {"=3", "A=", "A@x", "A*", "A=1x"})
        EXPECT_EQ(stub_fail_set(bad), -1) << bad;
    EXPECT_EQ(stub_fail_take("B"), -1);
    stub_fail_set("");
}
