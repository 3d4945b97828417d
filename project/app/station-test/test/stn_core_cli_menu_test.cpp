// Bench menu on standard input: the menu text, choosing an item by number (leading
// blanks and trailing characters allowed), refusals, run-all skipping flagged items,
// and the ways the menu ends.
#include "test_mgr.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <stdio_ext.h>
#include <string>
#include <unistd.h>
#include <vector>

// Feeds cli_menu scripted input through a pipe placed on descriptor 0 and checks what it prints
// and which items it runs. The registered items share record_run, which logs item numbers in ran
// and the received contexts in contexts; menu() returns the captured text. SetUp empties both
// logs, and TearDown puts the real standard input back, so one test's input does not reach the
// next.
static std::vector<int> ran;
static std::vector<test_ctx_t> contexts;

static int record_run(const test_item_t *item, test_ctx_t *ctx)
{
    ran.push_back(item->sub_cmd);
    // Copied before test_set_result changes the context, so the tests see it as the menu handed it
    // over.
    contexts.push_back(*ctx);
    test_set_result(ctx, PASS, nullptr, nullptr);
    return 0;
}

// 26 items like the station's table: manual, external-hardware and one destructive.
static std::vector<test_item_t> station_items()
{
    std::vector<test_item_t> items;
    for (int i = 1; i <= 26; i++) {
        uint32_t flags = 0;
        if (i == 2 || i == 4)
            flags |= TEST_FLAG_MANUAL;
        if (i == 6 || i == 7 || i == 22)
            flags |= TEST_FLAG_EXT_HW;
        if (i == 22)
            flags |= TEST_FLAG_MANUAL;
        if (i == 12)
            flags |= TEST_FLAG_DESTRUCT;
        items.push_back({(uint8_t)i, "测试", i == 6 ? "Power 2D" : "Item", flags, record_run});
    }
    return items;
}

class StnCliMenu : public ::testing::Test {
protected:
    static std::vector<test_item_t> items;
    int saved_stdin = -1;

    static void SetUpTestSuite()
    {
        // Registration takes the addresses of the elements, so the vector is filled first and not
        // resized afterwards.
        items = station_items();
        for (auto &it : items)
            test_mgr_register(&it);
    }

    void SetUp() override
    {
        ran.clear();
        contexts.clear();
        // menu() overwrites descriptor 0, so a duplicate is kept for TearDown to restore.
        saved_stdin = dup(STDIN_FILENO);
    }

    void TearDown() override
    {
        dup2(saved_stdin, STDIN_FILENO);
        close(saved_stdin);
        __fpurge(stdin); // lines after a quit stay in the buffer
        clearerr(stdin);
    }

    // Runs the menu on the given input; returns what it printed on standard output.
    std::string menu(const std::string &input, volatile sig_atomic_t flag = 1)
    {
        int p[2];
        EXPECT_EQ(pipe(p), 0);
        // The whole input is written before anything reads it, so it has to fit in the pipe's
        // buffer. Closing the write end then gives the menu an end of input after the last line.
        EXPECT_EQ(write(p[1], input.data(), input.size()), (ssize_t)input.size());
        close(p[1]);
        dup2(p[0], STDIN_FILENO);
        close(p[0]);
        // The stream keeps the end-of-file mark of an earlier call even though the descriptor
        // under it is new.
        clearerr(stdin);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(cli_menu(&flag), 0);
        __fpurge(stdin);
        testing::internal::GetCapturedStderr();
        return testing::internal::GetCapturedStdout();
    }
};
std::vector<test_item_t> StnCliMenu::items;

static size_t count_of(const std::string &text, const std::string &needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        n++;
    return n;
}

TEST_F(StnCliMenu, MenuTextAndQuit)
{
    std::string out = menu("q\n");
    EXPECT_EQ(out.find("\n===== StationTest CLI =====\n"), 0u) << out;
    // The name is padded to 20 bytes ("测试" is 6), then the manual and hardware marks.
    const std::string name = "测试" + std::string(14, ' ');
    // Five blanks are a separator, the three columns of an absent [M], and another separator.
    EXPECT_NE(out.find("  1) [0x01] " + name + "     \n"), std::string::npos) << out;
    EXPECT_NE(out.find("  2) [0x02] " + name + " [M] \n"), std::string::npos) << out;
    EXPECT_NE(out.find("  6) [0x06] " + name + "     [HW]\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" 22) [0x16] " + name + " [M] [HW]\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  a) run ALL (skip [HW]/[DESTRUCT])\n  q) quit\n> "), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 2), "> ");
    EXPECT_EQ(count_of(out, "===== StationTest CLI ====="), 1u);
    EXPECT_TRUE(ran.empty());
}

TEST_F(StnCliMenu, ChoosingItems)
{
    struct {
        const char *line;
        std::vector<int> ran;
        size_t refusals;
    } cases[] = {
        {"   3\n", {3}, 0}, {"3x\n", {3}, 0}, {"\t26\n", {26}, 0}, {"0\n", {}, 1},
        {"27\n", {}, 1},    {"x\n", {}, 1},   {"-1\n", {}, 1},     {"\n", {}, 0},
        {"   \n", {}, 0},   {"Q\n", {}, 0},
    };
    // The added q ends the menu after the tried line. For "Q" that line stays unread and menu()
    // purges it. A refusal is counted as a "?" directly behind the prompt.
    for (const auto &c : cases) {
        ran.clear();
        std::string out = menu(std::string(c.line) + "q\n");
        EXPECT_EQ(ran, c.ran) << c.line;
        EXPECT_EQ(count_of(out, "> ?"), c.refusals) << c.line;
    }
    // Unlike ran, contexts is not cleared between cases: "   3", "3x" and "\t26" add one context
    // apiece.
    ASSERT_EQ(contexts.size(), 3u);
    EXPECT_EQ(contexts[0].fd, -1);
    EXPECT_EQ(contexts[0].from_cli, 1);
    EXPECT_EQ(contexts[0].op, 3);
    EXPECT_EQ(contexts[0].payload, nullptr);
}

TEST_F(StnCliMenu, EmptyLineOnlyShowsTheMenuAgain)
{
    std::string out = menu("\n\nq\n");
    EXPECT_EQ(count_of(out, "===== StationTest CLI ====="), 3u);
    EXPECT_EQ(count_of(out, "?"), 0u);
}

TEST_F(StnCliMenu, RunAllSkipsExternalHardwareAndDestructive)
{
    std::string out = menu("A\nq\n");
    std::vector<int> expected;
    for (int i = 1; i <= 26; i++)
        if (i != 6 && i != 7 && i != 12 && i != 22)
            expected.push_back(i);
    EXPECT_EQ(ran, expected);
    EXPECT_NE(out.find("[STN][I] skip [0x06] Power 2D (ext-hw/destructive)\n"), std::string::npos) << out;
    // 26 items less the skipped 6, 7, 12 and 22 leave 22 runs and four skip messages.
    EXPECT_EQ(count_of(out, "(ext-hw/destructive)"), 4u);
}

TEST_F(StnCliMenu, EndsAtEndOfInputOrClearedFlag)
{
    // There is no q here: item 5 runs, then the end of input ends the menu. With the flag already
    // 0 not even the menu text appears.
    menu("5\n");
    EXPECT_EQ(ran, std::vector<int>{5});
    ran.clear();
    std::string out = menu("5\n", 0);
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(out, "");
}
