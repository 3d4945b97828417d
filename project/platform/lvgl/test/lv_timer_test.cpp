// Timers: due at period, one-shots delete themselves, repeat counts, pause, ready, and
// deleting timers (itself or another) from inside a callback.
#include "lv_fixture.h"

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        lv_test_tick_set(1000);
        lv_init();
    }
    void TearDown() override { lv_deinit(); }
};

struct run_log_t {
    std::vector<uint32_t> at; // tick of each run
};

static void log_cb(lv_timer_t *t) { ((run_log_t *)t->user_data)->at.push_back(lv_tick_get()); }

TEST_F(TimerTest, RunsWhenPeriodElapsedAndRepeatCountLimitsRuns)
{
    struct {
        uint32_t period;
        int32_t repeat;
        std::vector<uint32_t> expect; // ticks after start (5 ms steps for 120 ms)
    } cases[] = {
        {30, -1, {30, 60, 90, 120}},
        {30, 1, {30}},
        {30, 3, {30, 60, 90}},
        {50, 2, {50, 100}},
        {0, 2, {5, 10}},
    };
    for(auto &c : cases) {
        run_log_t log;
        lv_timer_t *t = lv_timer_create(log_cb, c.period, &log);
        if(c.repeat > 0) lv_timer_set_repeat_count(t, c.repeat);
        uint32_t start = lv_tick_get();
        lv_test_run(120);
        std::vector<uint32_t> rel;
        for(uint32_t a : log.at) rel.push_back(a - start);
        EXPECT_EQ(rel, c.expect) << "period " << c.period << " repeat " << c.repeat;
        if(c.repeat < 0) lv_timer_del(t);
        // Spent one-shots are gone: the list is empty again.
        EXPECT_EQ(lv_timer_get_next(NULL), nullptr);
    }
}

TEST_F(TimerTest, PauseResumeAndReady)
{
    run_log_t log;
    lv_timer_t *t = lv_timer_create(log_cb, 100, &log);
    lv_timer_pause(t);
    lv_test_run(250);
    EXPECT_TRUE(log.at.empty());
    lv_timer_resume(t); // last_run still at creation: due at once
    lv_test_run(5);
    EXPECT_EQ(log.at.size(), 1u);
    lv_timer_ready(t);
    lv_timer_handler();
    EXPECT_EQ(log.at.size(), 2u);
    lv_timer_reset(t);
    lv_test_run(95);
    EXPECT_EQ(log.at.size(), 2u);
    lv_test_run(5);
    EXPECT_EQ(log.at.size(), 3u);
    lv_timer_del(t);
}

TEST_F(TimerTest, HandlerReturnsTimeUntilNextTimer)
{
    lv_timer_t *a = lv_timer_create(NULL, 100, NULL);
    lv_timer_t *b = lv_timer_create(NULL, 40, NULL);
    lv_test_tick_advance(10);
    EXPECT_EQ(lv_timer_handler(), 30u);
    lv_timer_pause(b);
    EXPECT_EQ(lv_timer_handler(), 90u);
    lv_timer_del(a);
    EXPECT_EQ(lv_timer_handler(), LV_NO_TIMER_READY);
    lv_timer_del(b);
}

static struct {
    lv_timer_t *other;
    int runs_self;
    int runs_other;
} del_ctx;

static void delete_self_cb(lv_timer_t *t)
{
    del_ctx.runs_self++;
    lv_timer_del(t);
}

static void delete_other_cb(lv_timer_t *t)
{
    (void)t;
    del_ctx.runs_self++;
    if(del_ctx.other) {
        lv_timer_del(del_ctx.other);
        del_ctx.other = NULL;
    }
}

static void count_other_cb(lv_timer_t *t)
{
    (void)t;
    del_ctx.runs_other++;
}

TEST_F(TimerTest, OneShotDeletingItselfInItsCallbackIsDeletedOnce)
{
    del_ctx = {};
    lv_timer_t *t = lv_timer_create(delete_self_cb, 1500, NULL);
    lv_timer_set_repeat_count(t, 1);
    lv_test_run(3000);
    EXPECT_EQ(del_ctx.runs_self, 1);
    EXPECT_EQ(lv_timer_get_next(NULL), nullptr);
}

TEST_F(TimerTest, CallbackDeletingAnotherDueTimerStopsIt)
{
    del_ctx = {};
    // Both due at the same pass; the one created last runs first (list head).
    del_ctx.other = lv_timer_create(count_other_cb, 100, NULL);
    lv_timer_t *killer = lv_timer_create(delete_other_cb, 100, NULL);
    lv_timer_set_repeat_count(killer, 1);
    lv_test_run(300);
    EXPECT_EQ(del_ctx.runs_self, 1);
    EXPECT_EQ(del_ctx.runs_other, 0);
    // The spent one-shot survived the pass in which a timer was deleted and went at the next.
    EXPECT_EQ(lv_timer_get_next(NULL), nullptr);
}

static void create_cb(lv_timer_t *t)
{
    run_log_t *log = (run_log_t *)t->user_data;
    log->at.push_back(lv_tick_get());
    lv_timer_t *n = lv_timer_create(log_cb, 10, log);
    lv_timer_set_repeat_count(n, 1);
}

TEST_F(TimerTest, TimersCreatedInCallbacksRunAfterTheirOwnPeriod)
{
    run_log_t log;
    lv_timer_t *t = lv_timer_create(create_cb, 50, &log);
    lv_timer_set_repeat_count(t, 1);
    uint32_t start = lv_tick_get();
    lv_test_run(100);
    ASSERT_EQ(log.at.size(), 2u);
    EXPECT_EQ(log.at[0] - start, 50u);
    EXPECT_EQ(log.at[1] - start, 60u);
}

TEST_F(TimerTest, TickWrapsWithoutStoppingTimers)
{
    lv_test_tick_set(0xFFFFFFFFu - 20);
    run_log_t log;
    lv_timer_t *t = lv_timer_create(log_cb, 30, &log);
    lv_test_run(60);
    EXPECT_EQ(log.at.size(), 2u);
    EXPECT_EQ(lv_tick_elaps(0xFFFFFFFFu - 5), (uint32_t)(lv_tick_get() + 6));
    lv_timer_del(t);
}

TEST_F(TimerTest, UseOfDeletedTimerStopsTheProgram)
{
    lv_timer_t *t = lv_timer_create(NULL, 10, NULL);
    lv_timer_del(t);
    EXPECT_DEATH(lv_timer_pause(t), "deleted or unknown timer");
}
