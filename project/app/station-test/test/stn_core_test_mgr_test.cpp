// Test manager: registration rules (duplicates keep the first, 32 at most), lookup by FT
// and position, a run clearing the outcome and logging it, and the reporting helpers.
#include "test_mgr.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

// Checks the test manager from its caller's side: what the registry holds, which context fields a
// run or helper changes, and which text reaches the console, caught with gtest's stream capture.
// The registry is shared by the whole process and nothing here empties it, so the first test's
// exact counts need a table that starts empty. The other tests hand their items and contexts
// straight to the functions and do not depend on the table. Registered items are found again by
// address, so they must outlive the test that adds them.
static std::vector<test_item_t> make_items()
{
    std::vector<test_item_t> items;
    // Forty items with FTs 0x40 to 0x67: none collides with 0x01, and there are more than the
    // table has room for.
    for (int i = 0; i < 40; i++)
        items.push_back({(uint8_t)(0x40 + i), "项", "Item", 0, nullptr});
    return items;
}

TEST(StnTestMgr, RegistryKeepsFirstOfDuplicatesAndAtMost32)
{
    static const test_item_t first = {0x01, "甲", "First", 0, nullptr};
    static const test_item_t dup = {0x01, "乙", "Second", 0, nullptr};
    // Static, and never resized after this, because the table hands back pointers to these very
    // elements.
    static std::vector<test_item_t> more = make_items();

    testing::internal::CaptureStderr();
    test_mgr_register(nullptr);
    test_mgr_register(&first);
    test_mgr_register(&dup);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[STN][W] test_mgr: duplicate sub_cmd=0x01 (First), keeping first\n"), std::string::npos) << log;
    EXPECT_EQ(test_mgr_count(), 1u);
    EXPECT_EQ(test_mgr_find(0x01), &first);

    for (auto &it : more)
        test_mgr_register(&it);
    EXPECT_EQ(test_mgr_count(), 32u);
    EXPECT_EQ(test_mgr_get(0), &first);
    // The first item holds slot 0, so more[i] sits in slot i + 1: more[30] (FT 0x5E) takes the
    // last slot, 31, and more[31] (FT 0x5F) is the first one refused.
    EXPECT_EQ(test_mgr_get(31), &more[30]);
    EXPECT_EQ(test_mgr_get(32), nullptr);
    EXPECT_EQ(test_mgr_find(0x40 + 30), &more[30]);
    EXPECT_EQ(test_mgr_find(0x40 + 31), nullptr);
    EXPECT_EQ(test_mgr_find(0xFE), nullptr);

    // A duplicate once the table is full is dropped without a message.
    testing::internal::CaptureStderr();
    test_mgr_register(&dup);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The first payload byte becomes the result and the payload length picks the return code, so one
// item can produce every outcome the test needs.
static int result_of_payload(const test_item_t *, test_ctx_t *ctx)
{
    // Leaves whatever the caller's context held so a stale field shows up.
    ctx->result = ctx->payload_len ? ctx->payload[0] : 0;
    return ctx->payload_len > 1 ? -1 : 0;
}

TEST(StnTestMgr, RunClearsOutcomeAndLogsResultNames)
{
    static const test_item_t item = {0x07, "功耗", "Power", TEST_FLAG_MANUAL, result_of_payload};
    // 5 and 200 lie outside the known results and must be logged as UNTEST.
    struct {
        uint8_t result;
        const char *name;
    } cases[] = {{0, "UNTEST"}, {1, "PASS"}, {2, "FAIL"}, {3, "ERROR"}, {4, "SKIP"}, {5, "UNTEST"}, {200, "UNTEST"}};
    for (const auto &c : cases) {
        test_ctx_t ctx;
        memset(&ctx, 0, sizeof ctx);
        strcpy(ctx.msg, "stale");
        strcpy(ctx.detail, "stale");
        ctx.progress = 55;
        ctx.resp_len = 9;
        ctx.payload = &c.result;
        ctx.payload_len = 1;
        // The descriptor is the caller's input, not part of the outcome, so a run must leave it
        // alone.
        ctx.fd = 7;
        testing::internal::CaptureStdout();
        EXPECT_EQ(test_mgr_run(&item, &ctx), 0);
        std::string log = testing::internal::GetCapturedStdout();
        EXPECT_NE(log.find("[STN][I] >>> [0x07] 功耗 (Power) [MANUAL]\n"), std::string::npos) << log;
        std::string end = std::string("[STN][I] <<< [0x07] ") + c.name + " (";
        EXPECT_NE(log.find(end), std::string::npos) << log;
        // The elapsed time varies, so the line is matched in two pieces around it. The dashes
        // stand for empty texts: "stale" was cleared before the item ran.
        EXPECT_NE(log.find("ms) rc=0 msg=- | -\n"), std::string::npos) << log;
        EXPECT_EQ(ctx.resp_len, 0u);
        EXPECT_EQ(ctx.progress, 0);
        EXPECT_EQ(ctx.fd, 7);
    }
    test_ctx_t ctx;
    memset(&ctx, 0, sizeof ctx);
    // Two bytes make the item return -1, which the run must pass on to its caller.
    const uint8_t two[] = {1, 1};
    ctx.payload = two;
    ctx.payload_len = 2;
    testing::internal::CaptureStdout();
    EXPECT_EQ(test_mgr_run(&item, &ctx), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("rc=-1"), std::string::npos);

    static const test_item_t no_run = {0x08, "空", "Empty", 0, nullptr};
    EXPECT_EQ(test_mgr_run(nullptr, &ctx), -1);
    EXPECT_EQ(test_mgr_run(&item, nullptr), -1);
    EXPECT_EQ(test_mgr_run(&no_run, &ctx), -1);
}

TEST(StnTestMgr, SetResultTruncatesAndCompletes)
{
    test_ctx_t ctx;
    memset(&ctx, 0, sizeof ctx);
    std::string long_msg(300, 'm'), long_detail(400, 'd');
    test_set_result(&ctx, FAIL, long_msg.c_str(), long_detail.c_str());
    EXPECT_EQ(ctx.result, FAIL);
    // 127 characters and the terminator are kept of the 300 given; the detail keeps 255 of its
    // 400.
    EXPECT_EQ(std::string(ctx.msg), std::string(127, 'm'));
    EXPECT_EQ(std::string(ctx.detail), std::string(255, 'd'));
    EXPECT_EQ(ctx.progress, 100);
    test_set_result(&ctx, PASS, nullptr, nullptr);
    EXPECT_EQ(ctx.result, PASS);
    // A null text leaves the earlier one in place, while the result is still replaced.
    EXPECT_EQ(std::string(ctx.msg), std::string(127, 'm'));
    test_set_result(nullptr, PASS, "x", "y");
}

TEST(StnTestMgr, ProgressClampsAndLogs)
{
    struct {
        int in, stored;
        const char *log;
    } cases[] = {{-5, 0, "[STN][I]   [  0%] step 1\n"}, {42, 42, "[STN][I]   [ 42%] step 1\n"},
                 {250, 100, "[STN][I]   [100%] step 1\n"}};
    for (const auto &c : cases) {
        test_ctx_t ctx;
        memset(&ctx, 0, sizeof ctx);
        testing::internal::CaptureStdout();
        test_progress(&ctx, c.in, "step %d", 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.log);
        EXPECT_EQ(ctx.progress, c.stored);
        EXPECT_STREQ(ctx.progress_text, "step 1");
    }
    test_ctx_t ctx;
    memset(&ctx, 0, sizeof ctx);
    strcpy(ctx.progress_text, "old");
    testing::internal::CaptureStdout();
    // A null format empties the old text instead of keeping it, unlike a null message in
    // test_set_result.
    test_progress(&ctx, 10, nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(ctx.progress_text, "");
    std::string wide(300, 'w');
    testing::internal::CaptureStdout();
    test_progress(&ctx, 10, "%s", wide.c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string(ctx.progress_text), std::string(159, 'w'));
    test_progress(nullptr, 10, "x");
}

// The screens read a run's progress while the runner thread's item reports it.
TEST(StnTestMgr, ProgressReadWhileAnotherThreadReportsIsNeverTorn)
{
    test_ctx_t ctx;
    memset(&ctx, 0, sizeof ctx);
    // Each text fills the buffer and belongs to one percentage, a to 10 and b to 20, so a mixture
    // of two reports can be recognised.
    const std::string a(TEST_PROGRESS_TEXT_MAX - 1, 'a'), b(TEST_PROGRESS_TEXT_MAX - 1, 'b');
    // The capture spans the thread's whole life, since every report also prints a line.
    testing::internal::CaptureStdout();
    std::thread item([&] {
        for (int i = 0; i < 5000; i++)
            test_progress(&ctx, i % 2 ? 10 : 20, "%s", (i % 2 ? a : b).c_str());
    });
    int torn = 0;
    for (int i = 0; i < 5000; i++) {
        char text[TEST_PROGRESS_TEXT_MAX];
        int percent = test_progress_read(&ctx, text, sizeof text);
        // Three pairs are legitimate: the zeroed context before the first report, and the two
        // reported ones.
        bool fits = (text[0] == '\0' && percent == 0) || (percent == 10 && text == a) || (percent == 20 && text == b);
        torn += !fits;
    }
    item.join();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(torn, 0);
    char small[4];
    // The last round is i = 4999, which is odd, so 10 and the a text remain. Four bytes then hold
    // three characters and the terminator.
    EXPECT_EQ(test_progress_read(&ctx, small, sizeof small), 10); // the last report
    EXPECT_STREQ(small, "aaa");
    EXPECT_EQ(test_progress_read(&ctx, nullptr, 0), 10);
}

TEST(StnTestMgr, ClockMovesForward)
{
    long a = test_now_ms();
    test_sleep_ms(0);
    // A zero or negative time must simply return; only the 2 ms sleep below counts towards the
    // expected minimum.
    test_sleep_ms(-3);
    test_sleep_ms(2);
    EXPECT_GE(test_now_ms(), a + 2);
}
