// The bar's show, hide and redraw policy over a scripted run of passes on an
// injected clock: key ages, pause, seek icons and the redraw limits.
#include "osd_draw.h"
#include "osd_view.h"

#include <gtest/gtest.h>

TEST(OsdView, ShowHideAndRedrawLimits)
{
    osd_view_t v;
    osd_view_init(&v);
    struct {
        long long now;
        int paused;
        long long last_key;
        int seek_mode;
        long long seek_ms;
        int seeking;
        int action;
        int mode; // when drawn
    } steps[] = {
        {1000, 0, 1000, 0, 0, 0, OSD_VIEW_DRAW, OSD_MODE_BAR},    // shown at start: first drawing
        {1100, 0, 1000, 0, 0, 0, OSD_VIEW_KEEP, 0},               // within 200 ms
        {1200, 0, 1000, 0, 0, 0, OSD_VIEW_DRAW, OSD_MODE_BAR},
        {1210, 0, 1210, OSD_MODE_FORWARD, 1210, 1, OSD_VIEW_DRAW, OSD_MODE_FORWARD}, // new icon at once
        {1400, 0, 1210, OSD_MODE_FORWARD, 1210, 1, OSD_VIEW_KEEP, 0},  // seeking: every 1000 ms
        {2209, 0, 1210, OSD_MODE_FORWARD, 1210, 0, OSD_VIEW_DRAW, OSD_MODE_FORWARD}, // icon lasts 999 ms
        {2410, 0, 1210, OSD_MODE_FORWARD, 1210, 0, OSD_VIEW_DRAW, OSD_MODE_BAR},
        {4209, 0, 1210, 0, 0, 0, OSD_VIEW_DRAW, OSD_MODE_BAR},    // key age 2999: still visible
        {4210, 0, 1210, 0, 0, 0, OSD_VIEW_HIDE, 0},               // 3000: hidden
        {4500, 0, 1210, 0, 0, 0, OSD_VIEW_KEEP, 0},
        {4530, 1, 1210, 0, 0, 0, OSD_VIEW_SHOW, OSD_MODE_PLAY},   // paused: shown with the play icon
        {4600, 1, 1210, 0, 0, 0, OSD_VIEW_KEEP, 0},
        {9000, 1, 1210, 0, 0, 0, OSD_VIEW_DRAW, OSD_MODE_PLAY},   // stays while paused
        {9030, 0, 9030, 0, 0, 0, OSD_VIEW_KEEP, 0},               // resumed: bar only, within 200 ms
        {9230, 0, 9030, 0, 0, 0, OSD_VIEW_DRAW, OSD_MODE_BAR},
    };
    for (const auto &s : steps) {
        osd_view_input_t in = {s.now, s.paused, s.last_key, s.seek_mode, s.seek_ms, s.seeking};
        int mode = -1;
        EXPECT_EQ(osd_view_step(&v, &in, &mode), s.action) << "at " << s.now;
        if (s.action == OSD_VIEW_DRAW || s.action == OSD_VIEW_SHOW) {
            EXPECT_EQ(mode, s.mode) << "at " << s.now;
        }
    }
}
