// Choice pages with the live vq_devctl and the simulated module: each member's opening
// selection, moves without wrap-around, its ENTER effect on the settings file and the
// module, ESC leaving the file alone, the scroll hints, the language switch, and the
// centring target that never goes below zero.
#include <gtest/gtest.h>

#include "devctl_client.h"
#include "lang.h"
#include "lv_test.h"
#include "page_choice.h"
#include "pages.h"
#include "page_bench.h"
#include "testkit.h"

// Drives the choice pages by keys and compares the highlighted row, the log, the settings in
// memory, the saved file and the module's state. The board starts once for the suite, while each
// fixture test gets a new container and default settings with no file, so a file found later was
// written by that test. The link fault is cleared before each test, because one that stops early
// could leave the module silent. A closed page's rows stay in the container until it is cleaned:
// tests can still inspect them after ENTER, but must clean before opening another page in the same
// test.
class PageChoice : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(0, page_bench_start()); }
    static void TearDownTestSuite() { page_bench_stop(); }
    void SetUp() override
    {
        ASSERT_EQ(tk_board("link fault none"), "OK fault none");
        page_bench_screen_start();
    }
    void TearDown() override { page_bench_screen_stop(); }
};

// Pure arithmetic, so it needs neither board nor display. A row at 200, 100 high, has its middle
// at 250; in a 300 high list that gives 250 - 150 = 100.
TEST(ChoiceCentre, TargetStaysWithinTheScrollRange)
{
    struct {
        // The bottom limit is scroll_y + scroll_bottom: 0 + 200 and 150 + 50 both cap the row at
        // 400, whose centred target would be 300, to 200. With a short list that limit is -100,
        // and the floor of 0 has to win over it.
        lv_coord_t row_y, row_h, list_h, scroll_y, scroll_bottom, target;
    } cases[] = {
        {0, 100, 300, 0, 200, 0},        // first row: not above the top
        {200, 100, 300, 0, 200, 100},    // centred
        {400, 100, 300, 0, 200, 200},    // last row: not beyond the bottom
        {400, 100, 300, 150, 50, 200},   // the range counts from the current position
        {100, 100, 400, 0, -100, 0},     // list shorter than its box: stays at 0
        {300, 100, 400, 0, -100, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(choice_centre_target(c.row_y, c.row_h, c.list_h, c.scroll_y, c.scroll_bottom), c.target)
            << c.row_y << " " << c.scroll_bottom;
}

// Per member: the value stored before opening, the row it opens on, keys, and the
// expected log lines, saved field and module state afterwards.
struct choice_case_t {
    const char *name;
    const menu_page_t *(*get)();
    // A pointer to member lets one loop store and check a different setting in each case.
    int32_t menu_settings_t::*field;
    // May lie outside the page's range: codec 5, duration 7 and 3d 9 test which row the page falls
    // back to.
    int32_t stored;
    const char *opens_on;
    const char *keys;
    const char *selected_after;
    const char *select_log;
    const char *enter_log;
    int32_t saved; // -1: no file written
    const char *module; // text in the module's state, or ""
};

// Extra moves at either end show that the selection stops there and still logs its row: duration
// opens on row 3, and "DD" logs row 4 twice.
TEST_F(PageChoice, EachMemberOpensMovesAndTakesItsChoice)
{
    // On the power page the logged row is one above the value: High is row 3 and saves 2, and
    // "UUU" from there stops at row 1, Auto, which saves 0. The order of the two power cases
    // matters, since the page opens on the module's value and the second relies on the 2 set by
    // the first.
    const choice_case_t cases[] = {
        {"codec", page_codec_get, &menu_settings_t::record_codec, 5, "H.264", "DDDE", "H.265",
         "[NAV] codec: select item[1]\n", "[NAV] codec: ENTER -> set codec=1\n", 1, ""},
        {"codec up", page_codec_get, &menu_settings_t::record_codec, 1, "H.265", "UUE", "H.264",
         "[NAV] codec: select item[0]\n[NAV] codec: select item[0]\n", "[NAV] codec: ENTER -> set codec=0\n", 0, ""},
        {"duration", page_duration_get, &menu_settings_t::duration, 7, "30 min", "DDE", "60 min",
         "[NAV] duration: select item[4]\n[NAV] duration: select item[4]\n", "[NAV] duration: ENTER -> set dur=4\n", 4,
         ""},
        {"3d", page_3d_get, &menu_settings_t::mode_3d, 9, "Off", "DDDE", "Top Bottom",
         "[NAV] 3d: select item[3]\n[NAV] 3d: select item[3]\n", "[NAV] 3d: ENTER -> set mode=2 (config only)\n", 2,
         ""},
        // The module reports power 1 whatever the file says.
        {"power", page_power_get, &menu_settings_t::power, 0, "Low", "DE", "High", "[NAV] power: select item[3]\n",
         "[NAV] power: ENTER -> set power=2\n", 2, "power=2"},
        {"power auto", page_power_get, &menu_settings_t::power, 2, "High", "UUUE", "Auto",
         "[NAV] power: select item[1]\n", "[NAV] power: ENTER -> set power=0\n", 0, "power=0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Leftover rows of the previous case could be found instead of the new ones; both codec
        // cases show the same texts.
        page_bench_container_clean();
        // The file checked below must come from this case's ENTER, not from the case before.
        unlink(PAGE_BENCH_SETTINGS);
        settings_get_mutable()->*c.field = c.stored;
        page_bench_open(c.get());
        EXPECT_TRUE(page_bench_row_selected(page_bench_row(c.opens_on)));
        page_bench_keys(c.keys);
        // ENTER has closed the page by now, but its rows are still there to be checked.
        EXPECT_TRUE(page_bench_row_selected(page_bench_row(c.selected_after)));
        std::string log = page_bench_log();
        EXPECT_NE(log.find(c.select_log), std::string::npos) << log;
        EXPECT_NE(log.find(c.enter_log), std::string::npos) << log;
        EXPECT_FALSE(page_bench_page_open());
        menu_settings_t saved;
        ASSERT_TRUE(page_bench_saved(&saved));
        EXPECT_EQ(saved.*c.field, c.saved);
        if (*c.module) {
            EXPECT_NE(tk_board("link state").find(c.module), std::string::npos) << tk_board("link state");
        }
    }
    ASSERT_EQ(tk_board("link fault none"), "OK fault none");
}

TEST_F(PageChoice, PowerOpensOnTheModulesValueWithoutSaving)
{
    // Module and setting are made to differ, 1 against 0, so the row shows which of them the page
    // used.
    ASSERT_EQ(0, devctl_set_power(1));
    settings_get_mutable()->power = 0;
    page_bench_open(page_power_get());
    EXPECT_TRUE(page_bench_row_selected(page_bench_row("Low")));
    EXPECT_EQ(settings_get()->power, 1);
    menu_settings_t saved;
    EXPECT_FALSE(page_bench_saved(&saved));
    page_bench_keys("X");
}

TEST_F(PageChoice, RefusedPowerLeavesTheSettingAndStillCloses)
{
    // Set before the fault, as the silent module would not take it. Had the page managed to read
    // this 1, it would open on Low rather than Auto.
    ASSERT_EQ(0, devctl_set_power(1));
    ASSERT_EQ(tk_board("link fault silent"), "OK fault silent");
    settings_get_mutable()->power = 0;
    page_bench_open(page_power_get());
    EXPECT_TRUE(page_bench_row_selected(page_bench_row("Auto"))); // the saved value
    page_bench_keys("DDE");
    // The line reports the attempt, so it appears although the module refuses; the setting and the
    // missing file show the refusal.
    EXPECT_NE(page_bench_log().find("[NAV] power: ENTER -> set power=2\n"), std::string::npos);
    EXPECT_FALSE(page_bench_page_open());
    EXPECT_EQ(settings_get()->power, 0);
    menu_settings_t saved;
    EXPECT_FALSE(page_bench_saved(&saved));
    ASSERT_EQ(tk_board("link fault none"), "OK fault none");
}

TEST_F(PageChoice, DurationIsSavedThenSentToDeviceControl)
{
    settings_get_mutable()->duration = 0;
    page_bench_open(page_duration_get());
    page_bench_keys("DE");
    menu_settings_t saved;
    ASSERT_TRUE(page_bench_saved(&saved));
    EXPECT_EQ(saved.duration, 1);
    // The daemon is a separate process and may log later than the key press returns, so this waits
    // where the file check does not.
    EXPECT_TRUE(tk_wait_text("/var/log/messages", "set_duration: index=1"));
}

TEST_F(PageChoice, EscapeNeverWritesTheFile)
{
    // The moves give ESC a changed selection to discard. Nothing removes the file between pages,
    // so the single check after the loop covers all five.
    for (const menu_page_t *(*get)() :
         {page_codec_get, page_duration_get, page_language_get, page_power_get, page_3d_get}) {
        page_bench_container_clean();
        page_bench_open(get());
        page_bench_keys("DDX");
        EXPECT_FALSE(page_bench_page_open());
    }
    menu_settings_t saved;
    EXPECT_FALSE(page_bench_saved(&saved));
    EXPECT_EQ(lang_get(), LANG_EN);
}

TEST_F(PageChoice, ScrollHintsOfDurationAndLanguage)
{
    struct {
        const menu_page_t *(*get)();
        int32_t count;
        // Indexed by the selected row. Duration uses the first five entries; the rest stay false
        // and are not read.
        bool up[LANG_COUNT], down[LANG_COUNT];
    } pages[] = {
        {page_duration_get, 5, {0, 0, 0, 1, 1}, {1, 1, 1, 1, 0}},
        {page_language_get, LANG_COUNT, {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
    };
    for (const auto &p : pages) {
        // The hint lines sit on the screen, outside the container, so cleaning the container does
        // not remove them. Equal counts at the end show that closing the page did.
        size_t before = lv_test_obj_count();
        // Both pages have to open on row 0, because the loop takes i as the selected row and moves
        // down once per pass.
        settings_get_mutable()->duration = 0;
        lang_set(LANG_ZH_CN);
        page_bench_open(p.get());
        for (int32_t i = 0; i < p.count; i++) {
            SCOPED_TRACE(testing::Message() << p.count << " rows, selection " << i);
            // Each hint is two lines: duration row 0 shows 2 (down only), row 3 shows 4 and row 4
            // shows 2 (up only).
            EXPECT_EQ(page_bench_visible_lines(), 2 * p.up[i] + 2 * p.down[i]);
            page_bench_keys("D");
        }
        page_bench_keys("X");
        page_bench_container_clean();
        EXPECT_EQ(page_bench_visible_lines(), 0);
        EXPECT_EQ(lv_test_obj_count(), before);
    }
    lang_set(LANG_EN);
}

TEST_F(PageChoice, LanguageSwitchRedrawsTheTexts)
{
    page_bench_open(page_language_get());
    EXPECT_TRUE(page_bench_row_selected(page_bench_row("English")));
    EXPECT_NE(lv_test_find_by_text(page_bench_container(), "Language"), nullptr);
    page_bench_keys("DDDDDDDDDD"); // to the last, Italiano, brought into view
    lv_obj_t *last = page_bench_row("Italiano");
    EXPECT_TRUE(page_bench_row_selected(last));
    // Both areas are in screen coordinates, so the row lying between the list's edges proves that
    // the list scrolled to it.
    lv_area_t row, list;
    lv_obj_get_coords(last, &row);
    lv_obj_get_coords(lv_obj_get_parent(last), &list);
    EXPECT_GE(row.y1, list.y1);
    EXPECT_LE(row.y2, list.y2);
    // Seven up from row 10 is row 3, the value of LANG_RU.
    page_bench_keys("UUUUUUUE"); // Русский
    std::string log = page_bench_log();
    EXPECT_NE(log.find("[NAV] language: select item[3] Русский\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[NAV] language: ENTER -> set lang=3 Русский\n"), std::string::npos);
    // The choice must reach three places: the active language, the file and the settings in
    // memory.
    EXPECT_EQ(lang_get(), LANG_RU);
    menu_settings_t saved;
    ASSERT_TRUE(page_bench_saved(&saved));
    EXPECT_EQ(saved.language, LANG_RU);
    EXPECT_EQ(settings_get()->language, LANG_RU);
    // The next page speaks the new language.
    page_bench_container_clean();
    page_bench_open(page_duration_get());
    // Guards the two searches below: if the text table were still English, they would look for
    // English texts and prove nothing.
    EXPECT_STRNE(lang_text(45), "Record Duration");
    EXPECT_NE(lv_test_find_by_text(page_bench_container(), lang_text(45)), nullptr);
    EXPECT_NE(lv_test_find_by_text(page_bench_container(), lang_text(50)), nullptr);
    page_bench_keys("X");
    lang_set(LANG_EN);
}
