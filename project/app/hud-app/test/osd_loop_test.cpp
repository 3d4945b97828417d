// The overlay's main-loop pass on an injected clock: both blocks on the first pass,
// their 2000 and 3000 ms periods across the 32-bit wrap, pause and the forced refresh.
#include "osd_app.h"
#include "osd_loop.h"

#include <gtest/gtest.h>
#include <string>

namespace {
std::string calls;
void fifo() { calls += "F"; }
void forced() { calls += "R"; }
void status() { calls += "S"; }
void link() { calls += "L"; }
void lv() { calls += "."; }
const osd_loop_ops_t ops = {fifo, forced, status, link, lv};

struct OsdLoop : testing::Test {
    osd_loop_t loop = {};
    void SetUp() override
    {
        osd_app_reset();
        calls.clear();
    }
    std::string pass(uint32_t now, int sleep_ms = OSD_LOOP_SLEEP_MS)
    {
        calls.clear();
        EXPECT_EQ(osd_loop_pass(&loop, &ops, now), sleep_ms);
        return calls;
    }
};
}

TEST_F(OsdLoop, BlocksRunOnTheFirstPassThenOnTheirPeriods)
{
    const uint32_t t0 = 0xFFFFF830u; // 2000 ms before the clock wraps
    struct {
        uint32_t at;
        const char *calls;
    } table[] = {
        {0, "FSL."},     {5, "F."},       {1999, "F."},    {2000, "FS."}, {2999, "F."},
        {3000, "FL."},   {3999, "F."},    {4000, "FS."},   {6000, "FSL."}, {6005, "F."},
    };
    for (const auto &row : table)
        EXPECT_EQ(pass(t0 + row.at), row.calls) << "at " << row.at;
}

TEST_F(OsdLoop, PauseKeepsTheFifoAndTheForcedRefreshOnly)
{
    EXPECT_EQ(pass(100), "FSL.");
    osd_app()->paused = 1;
    EXPECT_EQ(pass(10000, OSD_PAUSED_SLEEP_MS), "F");
    osd_app()->force_refresh = true;
    EXPECT_EQ(pass(10050, OSD_PAUSED_SLEEP_MS), "FR");
    EXPECT_FALSE(osd_app()->force_refresh);
    osd_app()->paused = 0;
    EXPECT_EQ(pass(10100), "FSL.");
    osd_app()->force_refresh = true;
    EXPECT_EQ(pass(10105), "FR.");
}
