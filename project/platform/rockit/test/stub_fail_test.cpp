// Failure injection table: spec parsing, skips, counts and codes.
#include "stub_fail.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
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

// A program's table comes from VQ_STUB_FAIL at its first call: this test runs
// itself again as a child with the variable set.
TEST(StubFail, EnvironmentSetsTheTableOfAProgram)
{
    if (getenv("VQ_STUB_FAIL")) {
        EXPECT_EQ(stub_fail_take("RK_MPI_SYS_Init"), 0);
        EXPECT_EQ(stub_fail_take("RK_MPI_SYS_Init"), 0x77);
        EXPECT_EQ(stub_fail_take("RK_MPI_SYS_Init"), 0);
        return;
    }
    std::string cmd = "VQ_STUB_FAIL='RK_MPI_SYS_Init=0x77@1*1' /proc/" + std::to_string(getpid()) +
                      "/exe --gtest_filter=StubFail.EnvironmentSetsTheTableOfAProgram > /dev/null";
    EXPECT_EQ(system(cmd.c_str()), 0);
}
