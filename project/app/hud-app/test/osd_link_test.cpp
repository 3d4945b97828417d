// Link state of the overlay on an injected clock: the boot grace, the debounce after
// it, the cached answer while a connected link's queries fail, and the 32-bit wrap.
#include "osd_link.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
const devctl_osd_info_t answer = {4877, 4362, 7, 1, 4, 42, 35};

struct step {
    uint32_t at;  // ms after start
    int result;   // 0 answered
    osd_link_view_t view;
    int state;
    int debounce;
};

void run(const std::vector<step> &steps, uint32_t start = 1000)
{
    osd_link_t link;
    osd_link_init(&link);
    testing::internal::CaptureStdout();
    for (size_t i = 0; i < steps.size(); i++) {
        const step &s = steps[i];
        devctl_osd_info_t got = answer;
        got.channel = (uint8_t)i;
        EXPECT_EQ(osd_link_step(&link, start + s.at, start, s.result, &got), s.view) << "query " << i;
        EXPECT_EQ(link.state, s.state) << "query " << i;
        EXPECT_EQ(link.debounce, s.debounce) << "query " << i;
    }
    testing::internal::GetCapturedStdout();
}

const osd_link_view_t NONE = OSD_VIEW_NO_LINK, SHOW = OSD_VIEW_ANSWER, CACHE = OSD_VIEW_CACHE;
const int UP = OSD_LINK_CONNECTED, DOWN = OSD_LINK_DISCONNECTED;
}

TEST(OsdLink, GraceSetsTheStateFromEachAnswer)
{
    run({{0, -1, NONE, DOWN, -3}, {3000, 0, SHOW, UP, 3}, {6000, -1, NONE, DOWN, -3}, {9000, 0, SHOW, UP, 3}});
}

TEST(OsdLink, AfterGraceAConnectedLinkSurvivesFiveFailuresAndDropsAtTheSixth)
{
    run({{15000, 0, SHOW, UP, 3},
         {18000, -1, CACHE, UP, 2},
         {21000, -1, CACHE, UP, 1},
         {24000, -1, CACHE, UP, 0},
         {27000, -1, CACHE, UP, -1},
         {30000, -1, CACHE, UP, -2},
         {33000, -1, NONE, DOWN, -3},
         {36000, -1, NONE, DOWN, -3},
         // Six answers in a row bring it back; the fifth still shows nothing.
         {39000, 0, NONE, DOWN, -2},
         {42000, 0, NONE, DOWN, -1},
         {45000, 0, NONE, DOWN, 0},
         {48000, 0, NONE, DOWN, 1},
         {51000, 0, NONE, DOWN, 2},
         {54000, 0, SHOW, UP, 3}});
}

TEST(OsdLink, AlternatingAnswersAfterGraceNeverChangeTheState)
{
    std::vector<step> steps = {{0, 0, SHOW, UP, 3}};
    for (int i = 0; i < 8; i++)
        steps.push_back({18000u + 3000u * i, i % 2 ? 0 : -1, i % 2 ? SHOW : CACHE, UP, i % 2 ? 3 : 2});
    run(steps);
    run({{0, -1, NONE, DOWN, -3}, {18000, 0, NONE, DOWN, -2}, {21000, -1, NONE, DOWN, -3}, {24000, 0, NONE, DOWN, -2}});
}

TEST(OsdLink, CacheHoldsTheLastAnswerAndGraceEndsOnceAcrossTheClockWrap)
{
    osd_link_t link;
    osd_link_init(&link);
    uint32_t start = 0xFFFFF000u; // the 32-bit clock wraps 4 s after start
    devctl_osd_info_t first = answer, none = {};
    testing::internal::CaptureStdout();
    EXPECT_EQ(osd_link_step(&link, start + 3000, start, 0, &first), OSD_VIEW_ANSWER);
    EXPECT_EQ(osd_link_step(&link, start + 9000, start, 0, &first), OSD_VIEW_ANSWER); // wrapped: still grace
    EXPECT_FALSE(link.grace_over);
    EXPECT_EQ(osd_link_step(&link, start + 18000, start, -1, &none), OSD_VIEW_CACHE);
    EXPECT_EQ(osd_link_step(&link, start + 21000, start, -1, &none), OSD_VIEW_CACHE);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(link.grace_over);
    uint32_t cached_bitrate = link.cache.bitrate;
    EXPECT_EQ(cached_bitrate, 4877u);
    EXPECT_EQ(link.cache.channel, 7);
    EXPECT_EQ(out.find("[OSD] K4X7 debounce activated (boot grace 18000ms expired)\n"),
              out.rfind("[OSD] K4X7 debounce activated"));
    EXPECT_NE(out.find("[OSD] K4X7 link state changed: CONNECTED (debounce=3, boot-grace)\n"), std::string::npos);
    EXPECT_NE(out.find("[OSD_DBG] Using cached K4X7 data (debounce=1)\n"), std::string::npos);
}
