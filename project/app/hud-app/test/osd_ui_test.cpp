// The overlay's widgets without icon files (grey squares stand in): the link texts, the
// channel and "NC" labels, the signal filter, the SD and battery styles, showing and
// hiding, and the REC blink with its auto-record delay on a hand-set tick.
#include "osd_ui.h"

#include "lv_test.h"
#include "lvgl.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
enum { DRONE, CHANNEL, SIGNAL, NC, LINK, BITRATE, LAT_ICON, LATENCY, DIST_ICON, DISTANCE, MASK, SD_ICON, REC,
       SD_LABEL, BAT_ICON, BAT_LABEL, CHILDREN };

void flush_ready(lv_disp_drv_t *drv, const lv_area_t *, lv_color_t *) { lv_disp_flush_ready(drv); }

struct OsdUi : testing::Test {
    lv_disp_draw_buf_t draw_buf;
    lv_disp_drv_t drv;
    std::vector<lv_color_t> buf = std::vector<lv_color_t>(800 * 80);
    lv_obj_t *box = nullptr;

    void SetUp() override
    {
        lv_init();
        lv_test_tick_set(1000);
        lv_disp_draw_buf_init(&draw_buf, buf.data(), nullptr, 800 * 80);
        lv_disp_drv_init(&drv);
        drv.hor_res = 800;
        drv.ver_res = 80;
        drv.screen_transp = 1;
        drv.draw_buf = &draw_buf;
        drv.flush_cb = flush_ready;
        lv_disp_drv_register(&drv);
        testing::internal::CaptureStdout();
        osd_ui_create();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("[OSD] WARN: icon missing: P:/oem/usr/share/hud_app/ic_signal_1.png\n"), std::string::npos);
        EXPECT_NE(out.find("[OSD] UI initialized (icon-based layout)\n"), std::string::npos);
        box = lv_obj_get_child(lv_scr_act(), 0);
        ASSERT_NE(box, nullptr);
        ASSERT_EQ(lv_obj_get_child_cnt(box), (uint32_t)CHILDREN);
    }
    void TearDown() override { lv_deinit(); }
    lv_obj_t *at(int i) { return lv_obj_get_child(box, i); }
    // The text as drawn (after the layout: a bitrate too wide for its slot ends in dots).
    std::string text(int i)
    {
        lv_obj_update_layout(at(i));
        return lv_label_get_text(at(i));
    }
    bool hidden(int i) { return lv_obj_has_flag(at(i), LV_OBJ_FLAG_HIDDEN); }
    lv_coord_t x_of(lv_obj_t *o)
    {
        lv_obj_update_layout(o);
        return lv_obj_get_x(o);
    }
    lv_coord_t width_of(lv_obj_t *o)
    {
        lv_obj_update_layout(o);
        return lv_obj_get_width(o);
    }
    uint32_t text_color(int i) { return lv_obj_get_style_text_color(at(i), 0).full & 0xFFFFFF; }
};

osd_link_data_t link_of(uint32_t bitrate, uint8_t channel, uint8_t link = 1, int8_t level = 3)
{
    return {bitrate, 4362, channel, link, level};
}

// The screen as drawn: one alpha byte per pixel of the 800 x 80 frame.
std::vector<uint8_t> drawn()
{
    lv_obj_invalidate(lv_scr_act());
    lv_refr_now(nullptr);
    std::vector<uint8_t> a(800 * 80);
    for (int y = 0; y < 80; y++)
        for (int x = 0; x < 800; x++)
            a[y * 800 + x] = lv_test_frame_px(x, y).ch.alpha;
    return a;
}

// First and last column with ink.
struct span_t {
    int x1 = 800, x2 = -1;
};
span_t ink(const std::vector<uint8_t> &a)
{
    span_t s;
    for (int y = 0; y < 80; y++)
        for (int x = 0; x < 800; x++)
            if (a[y * 800 + x]) {
                s.x1 = std::min(s.x1, x);
                s.x2 = std::max(s.x2, x);
            }
    return s;
}
}

TEST_F(OsdUi, LayoutAtStart)
{
    EXPECT_EQ(x_of(box), 78);
    EXPECT_EQ(width_of(box), 644);
    EXPECT_EQ(text(CHANNEL), "CH--");
    EXPECT_TRUE(hidden(NC));
    EXPECT_TRUE(hidden(REC));
    EXPECT_EQ(text(BITRATE), "--Mbps");
    EXPECT_EQ(text(SD_LABEL), "---");
    EXPECT_EQ(text(BAT_LABEL), "--v");
    EXPECT_TRUE(hidden(SIGNAL)); // no level yet
    EXPECT_EQ(width_of(at(SIGNAL)), 32);
    EXPECT_EQ(lv_obj_get_style_bg_color(at(SIGNAL), 0).full & 0xFFFFFF, 0x444444u);
    EXPECT_EQ(lv_obj_get_style_text_font(at(NC), 0), &lv_font_montserrat_24);
}

TEST_F(OsdUi, LinkTexts)
{
    struct {
        uint32_t bitrate;
        uint8_t channel;
        const char *bitrate_text, *channel_text;
    } table[] = {
        // 999Kbps is wider than its slot in Montserrat (99 of 96 pixels), not in DejaVu Sans.
        {999, 18, lv_test_montserrat_installed() ? "999K..." : "999Kbps", "CH18"},
        {1000, 19, "1Mbps", "CH--"}, {25999, 255, "25Mbps", "CH--"},
        {0, 0, "0Kbps", "CH0"},     {100, 0, "100Kbps", "CH0"},
    };
    for (const auto &row : table) {
        osd_link_data_t d = link_of(row.bitrate, row.channel);
        testing::internal::CaptureStdout();
        osd_update_link(&d);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(text(BITRATE), row.bitrate_text);
        EXPECT_EQ(text(CHANNEL), row.channel_text);
        EXPECT_EQ(text(DISTANCE), "4362m");
        EXPECT_FALSE(hidden(CHANNEL));
        EXPECT_TRUE(hidden(NC));
    }
    osd_update_link(nullptr);
    EXPECT_TRUE(hidden(CHANNEL));
    EXPECT_FALSE(hidden(NC));
    EXPECT_TRUE(hidden(SIGNAL));
    EXPECT_EQ(text(BITRATE), "0Mbps");
    EXPECT_EQ(text(DISTANCE), "0m");
}

// The bitrate label's room reaches to the latency widget, and to the distance widget
// while the latency widget is hidden: "999Kbps" (99 pixels in Montserrat, 96 before the
// latency) ends in dots only while the latency widget is shown.
TEST_F(OsdUi, BitrateTakesTheLatencyRoomWhileItIsHidden)
{
    const char *beside_latency = lv_test_montserrat_installed() ? "999K..." : "999Kbps";
    osd_link_data_t slow = link_of(999, 18), fast = link_of(25999, 18);
    struct {
        int latency; // -1: a link update instead
        const osd_link_data_t *update;
        const char *bitrate;
    } steps[] = {
        {-1, &slow, beside_latency}, {0, nullptr, "999Kbps"}, {-1, &fast, "25Mbps"}, {-1, &slow, "999Kbps"},
        {1, nullptr, beside_latency}, {0, nullptr, "999Kbps"}, {-1, nullptr, "0Mbps"}, {1, nullptr, "0Mbps"},
    };
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; i++) {
        testing::internal::CaptureStdout();
        if (steps[i].latency >= 0)
            osd_show_latency(steps[i].latency);
        else
            osd_update_link(steps[i].update);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(text(BITRATE), steps[i].bitrate) << "step " << i;
        EXPECT_LE(x_of(at(BITRATE)) + width_of(at(BITRATE)), hidden(LATENCY) ? 321 : 250)
            << "step " << i;
    }
}

// Goggles on before the drone: the first updates report no link, from device control
// (data with link 0) or without it (no data). No bars are drawn until the link is up,
// and they go again when it is lost.
TEST_F(OsdUi, SignalBarsOnlyWhileTheLinkIsUp)
{
    osd_link_data_t down = link_of(0, 5, 0, 0), up = link_of(4877, 5, 1, 4);
    struct {
        const osd_link_data_t *update;
        bool bars;
    } table[] = {
        {nullptr, false}, {&down, false}, {nullptr, false}, {&up, true}, {&down, false},
        {&up, true},      {nullptr, false},
    };
    // Inside the 32 x 32 square at (78, 30) of the strip, clear of the channel label.
    auto bars_drawn = [] { return drawn()[(30 + 16) * 800 + 78 + 78 + 16] != 0; };
    lv_test_frame_capture(true);
    for (int first = 0; first < 2; first++) {
        if (first) {
            TearDown();
            SetUp();
            lv_test_frame_capture(true);
        }
        EXPECT_FALSE(bars_drawn()) << "at creation";
        for (size_t i = first; i < sizeof table / sizeof table[0]; i++) {
            testing::internal::CaptureStdout();
            osd_update_link(table[i].update);
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(!hidden(SIGNAL), table[i].bars) << "update " << i << " after a start at update " << first;
            EXPECT_EQ(bars_drawn(), table[i].bars) << "update " << i << " after a start at update " << first;
        }
    }
    lv_test_frame_capture(false);
}

TEST_F(OsdUi, SignalLevelsClampedAndFiltered)
{
    struct {
        uint8_t link;
        int8_t level;
        const char *log;
    } table[] = {
        {1, -5, "[OSD_SIG] link=1 signal_level=-5 -> sig_0\n"},
        {1, 9, "[OSD_SIG] link=1 signal_level=9 -> sig_4\n"},
        {0, 3, "[OSD_SIG] link_status=0 -> sig_0\n"},
    };
    for (const auto &row : table) {
        osd_link_data_t d = link_of(5000, 1, row.link, row.level);
        testing::internal::CaptureStdout();
        osd_update_link(&d);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), row.log);
    }
    EXPECT_TRUE(hidden(SIGNAL)); // link 0

    // The filter: a level after none at once; a new one after two updates in a row.
    struct {
        std::vector<int> levels;
        std::vector<int> shown;
    } runs[] = {
        {{3, 2, 3, 2}, {3, 3, 3, 3}},
        {{3, 2, 2}, {3, 3, 2}},
        {{3, OSD_SIGNAL_NONE, 1}, {3, OSD_SIGNAL_NONE, 1}},
        {{4, 4, 0, 1, 1, 1}, {4, 4, 4, 4, 1, 1}},
    };
    for (const auto &run : runs) {
        osd_signal_t sig;
        osd_signal_init(&sig);
        for (size_t i = 0; i < run.levels.size(); i++) {
            osd_signal_take(&sig, run.levels[i]);
            EXPECT_EQ(sig.shown, run.shown[i]) << "update " << i;
        }
    }
}

// The widest texts of each slot as the wearer sees them: every label alone on the strip
// draws exactly as the same text on a free screen (no glyph cut at the strip's edge), and
// in the row of values each ends before the next begins.
TEST_F(OsdUi, WidestTextsAreWholeAndApart)
{
    if (!lv_test_montserrat_installed())
        GTEST_SKIP() << "Montserrat is not installed (scripts/setup): the built-in fonts are "
                     << lv_test_builtin_family();
    lv_test_frame_capture(true);
    osd_link_data_t d = {999, 9999, 18, 1, 4};
    testing::internal::CaptureStdout();
    osd_update_link(&d);
    testing::internal::GetCapturedStdout();
    const char *batteries[] = {"12.0v", "16.8v", "25.2v"};
    const char *cards[] = {"119.3G", "NO", "999M"};
    for (int i = 0; i < 3; i++) {
        osd_status_t st = {i == 0 ? OSD_SD_NORMAL : OSD_SD_LOW, "", 0, "", 0};
        snprintf(st.sd_text, sizeof st.sd_text, "%s", cards[i]);
        snprintf(st.bat_text, sizeof st.bat_text, "%s", batteries[i]);
        osd_update_status(&st);
        const int row[] = {BITRATE, LATENCY, DISTANCE, SD_LABEL, BAT_LABEL};
        span_t spans[5];
        for (int r = 0; r < 5; r++) {
            lv_obj_t *label = at(row[r]);
            SCOPED_TRACE(text(row[r]));
            std::vector<bool> was(CHILDREN);
            for (int c = 0; c < CHILDREN; c++) {
                was[c] = hidden(c);
                if (c != row[r])
                    lv_obj_add_flag(at(c), LV_OBJ_FLAG_HIDDEN);
            }
            std::vector<uint8_t> alone = drawn();
            lv_obj_add_flag(box, LV_OBJ_FLAG_HIDDEN);
            lv_obj_t *free_label = lv_label_create(lv_scr_act());
            lv_label_set_text(free_label, lv_label_get_text(label));
            lv_obj_set_style_text_font(free_label, lv_obj_get_style_text_font(label, 0), 0);
            lv_obj_set_style_text_color(free_label, lv_color_white(), 0);
            lv_obj_set_pos(free_label, 78 + x_of(label), lv_obj_get_y(label));
            std::vector<uint8_t> whole = drawn();
            lv_obj_del(free_label);
            lv_obj_clear_flag(box, LV_OBJ_FLAG_HIDDEN);
            for (int c = 0; c < CHILDREN; c++)
                if (!was[c])
                    lv_obj_clear_flag(at(c), LV_OBJ_FLAG_HIDDEN);
            spans[r] = ink(alone);
            EXPECT_GE(spans[r].x2, 0) << "nothing drawn";
            EXPECT_TRUE(alone == whole) << "cut: drawn to x " << spans[r].x2 << " of " << ink(whole).x2;
        }
        for (int r = 0; r + 1 < 5; r++)
            EXPECT_LT(spans[r].x2 + 1, spans[r + 1].x1)
                << text(row[r]) << " runs into " << text(row[r + 1]);
    }
    lv_test_frame_capture(false);
}

TEST_F(OsdUi, StatusStylesAndShowing)
{
    osd_status_t st = {OSD_SD_NO_CARD, "12.3G", 1, "11.1v", 0};
    osd_update_status(&st);
    EXPECT_EQ(text(SD_LABEL), "NO");
    EXPECT_EQ(x_of(at(SD_LABEL)), 513);
    EXPECT_EQ(text_color(SD_LABEL), 0xFF0000u);
    EXPECT_EQ(text(BAT_LABEL), "11.1v");
    EXPECT_EQ(text_color(BAT_LABEL), 0xFF0000u);
    st = {OSD_SD_LOW, "499M", 0, "12.0v", 0};
    osd_update_status(&st);
    EXPECT_EQ(text(SD_LABEL), "499M");
    EXPECT_EQ(x_of(at(SD_LABEL)), 513);
    EXPECT_EQ(text_color(BAT_LABEL), 0xFFFFFFu);
    st = {OSD_SD_NORMAL, "1.5G", 0, "12.0v", 0};
    osd_update_status(&st);
    EXPECT_EQ(x_of(at(SD_LABEL)), 508);
    EXPECT_EQ(text_color(SD_LABEL), 0xFFFFFFu);

    osd_show_latency(0);
    osd_show_distance(0);
    EXPECT_TRUE(hidden(LAT_ICON) && hidden(LATENCY) && hidden(DIST_ICON) && hidden(DISTANCE));
    osd_show_latency(1);
    EXPECT_FALSE(hidden(LAT_ICON) || hidden(LATENCY));
    EXPECT_TRUE(hidden(DISTANCE));
}

TEST_F(OsdUi, RecBlinksAtOnceOrSevenSecondsAfterCreation)
{
    for (int auto_record : {0, 1}) {
        if (auto_record) {
            TearDown();
            SetUp();
        }
        osd_set_auto_record(auto_record);
        lv_test_run(3000); // rec_on 3 s after the widgets were made
        osd_status_t st = {OSD_SD_NORMAL, "1G", 0, "12v", 1};
        osd_update_status(&st);
        uint32_t made = 1000, first_shown = 0;
        std::vector<bool> seen;
        for (uint32_t t = 0; t < 7000 && seen.size() < 3; t += 5) {
            lv_test_run(5);
            bool shown = !hidden(REC);
            if (seen.empty() ? shown : shown != seen.back()) {
                if (seen.empty())
                    first_shown = lv_tick_get();
                seen.push_back(shown);
            }
        }
        ASSERT_FALSE(seen.empty()) << auto_record;
        if (auto_record)
            EXPECT_GE(first_shown - made, 7000u);
        else
            EXPECT_LE(first_shown - made, 4000u + 5);
        EXPECT_EQ(seen.size(), 3u) << "shown, hidden, shown a second apart";
        st.recording = 0;
        osd_update_status(&st);
        EXPECT_TRUE(hidden(REC));
    }
}
