// The display tick against a clock the test sets: this binary's clock_gettime
// stands in for the system's, so a step of the date and a pass of monotonic
// time can be made exactly.
#include "disp_port.h"

#include <gtest/gtest.h>
#include <time.h>

static struct timespec fake_mono = {5000, 0};
static struct timespec fake_real = {1700000000, 0};

extern "C" int clock_gettime(clockid_t id, struct timespec *ts) noexcept
{
    bool wall = id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE || id == CLOCK_TAI;
    *ts = wall ? fake_real : fake_mono;
    return 0;
}

static void advance(struct timespec *t, long long ms)
{
    long long ns = (long long)t->tv_sec * 1000000000LL + t->tv_nsec + ms * 1000000LL;
    t->tv_sec = (time_t)(ns / 1000000000LL);
    t->tv_nsec = (long)(ns % 1000000000LL);
}

TEST(LvPortTick, FollowsMonotonicTimeNotTheDate)
{
    uint32_t t0 = lv_port_tick_get();
    advance(&fake_real, -3600 * 1000LL); // the date set back an hour
    EXPECT_EQ(lv_port_tick_get(), t0);
    advance(&fake_real, 86400 * 1000LL); // and a day forward
    EXPECT_EQ(lv_port_tick_get(), t0);
    advance(&fake_mono, 250);
    advance(&fake_real, 250);
    EXPECT_EQ(lv_port_tick_get(), t0 + 250);
    advance(&fake_mono, 1);
    EXPECT_EQ(lv_port_tick_get(), t0 + 251);
}
