// Navigation: the key table in every state, wrap and stop at the ends, the Video tab
// with and without recordings, the hidden System rows, keys inside a page and the
// way back from it, and the "[NAV]" line.
#include <gtest/gtest.h>

#include "app_ui.h"
#include "lang.h"
#include "menu_rows.h"
#include "nav.h"
#include "page_table.h"
#include "pages.h"
#include "settings.h"
#include "shell_fakes.h"
#include "vendor_storage.h"
#include "video_list.h"

// Puts the shared navigation state at a chosen starting point, sends keys and compares the
// resulting state, tab and row with what is expected, along with the number of menu refreshes and
// the printed line. The state lives in the object behind nav_get and the shell's call counts in
// shell_fakes, and both outlast a single test, so SetUp rebuilds them. Order matters there:
// settings, factory flag and recordings come first, because nav_init and video_list_rescan derive
// the row counts from them. Page tests replace the real pages with small handlers that record
// their calls.
class NavTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        lang_set(LANG_EN);
        settings_get_mutable()->remote_enabled = true;
        // HiddenSystemRows leaves this flag set, so it is written back here. A failed write ends
        // SetUp and the test body is not run.
        ASSERT_EQ(0, vq_vendor_set_in_factory(0));
        videos_clear();
        nav_init();
        video_list_rescan();
        page_table_fill();
        nav_set_refresh_cb(menu_refresh);
        // Cleared last, so that calls made during the setup are not counted in the test.
        shell_fakes = {};
    }
    // Writes the position directly, without a key, so nothing is refreshed or logged. The row
    // counts stay as they were: a test that changes settings or recordings has to bring them up to
    // date itself.
    void set(int32_t state, int32_t main, int32_t sub)
    {
        nav_get()->state = state;
        nav_get()->main = main;
        nav_get()->sub = sub;
    }
};

// Main tabs wrap, so UP from 0 gives 3 and DOWN from 3 gives 0, and a tab change puts sub back to
// 0. Rows of the System, Record and VTX tabs stop at their ends instead. A key that changes
// nothing must not refresh either.
TEST_F(NavTest, KeyTable)
{
    struct {
        int32_t state, main, sub;
        uint32_t key;
        int32_t to_state, to_main, to_sub;
        bool refreshed;
    } cases[] = {
        {IDLE, 0, 0, LV_KEY_ENTER, MAIN_MENU, 0, 0, true},
        {IDLE, 0, 0, LV_KEY_RIGHT, IDLE, 0, 0, false},
        {IDLE, 0, 0, LV_KEY_LEFT, IDLE, 0, 0, false},
        {IDLE, 0, 0, LV_KEY_ESC, IDLE, 0, 0, false},
        {IDLE, 0, 0, LV_KEY_UP, IDLE, 3, 0, true},
        {IDLE, 3, 0, LV_KEY_DOWN, IDLE, 0, 0, true},
        {MAIN_MENU, 0, 2, LV_KEY_UP, MAIN_MENU, 3, 0, true},
        {MAIN_MENU, 3, 2, LV_KEY_DOWN, MAIN_MENU, 0, 0, true},
        {MAIN_MENU, 1, 0, LV_KEY_DOWN, MAIN_MENU, 2, 0, true},
        {MAIN_MENU, 1, 3, LV_KEY_ENTER, SUB_MENU, 1, 3, true},
        {MAIN_MENU, 3, 0, LV_KEY_RIGHT, SUB_MENU, 3, 0, true},
        {MAIN_MENU, 0, 0, LV_KEY_LEFT, MAIN_MENU, 0, 0, false},
        {MAIN_MENU, 0, 0, LV_KEY_ESC, IDLE, 0, 0, true},
        {MAIN_MENU, 2, 0, LV_KEY_ENTER, MAIN_MENU, 2, 0, false}, // no recordings
        {MAIN_MENU, 2, 0, LV_KEY_RIGHT, MAIN_MENU, 2, 0, false},
        {SUB_MENU, 1, 2, LV_KEY_LEFT, MAIN_MENU, 1, 2, true},
        {SUB_MENU, 1, 2, LV_KEY_ESC, MAIN_MENU, 1, 2, true},
        {SUB_MENU, 1, 2, LV_KEY_ENTER, SUB_MENU, 1, 2, false},
        {SUB_MENU, 1, 2, LV_KEY_RIGHT, SUB_MENU, 1, 2, false},
        {SUB_MENU, 1, 2, LV_KEY_DOWN, SUB_MENU, 1, 3, true},
        {SUB_MENU, 1, 2, LV_KEY_UP, SUB_MENU, 1, 1, true},
        {SUB_MENU, 0, 0, LV_KEY_UP, SUB_MENU, 0, 0, false},
        {SUB_MENU, 0, 3, LV_KEY_DOWN, SUB_MENU, 0, 3, false},
        {SUB_MENU, 1, 4, LV_KEY_DOWN, SUB_MENU, 1, 4, false},
        {SUB_MENU, 3, 7, LV_KEY_DOWN, SUB_MENU, 3, 7, false}, // last of 8 System rows
        {MAIN_MENU, 0, 0, LV_KEY_NEXT, MAIN_MENU, 0, 0, false},
        {SUB_MENU, 0, 1, LV_KEY_BACKSPACE, SUB_MENU, 0, 1, false},
    };
    for (const auto &c : cases) {
        set(c.state, c.main, c.sub);
        // The fake's counter adds up over calls. Zeroed here, it shows exactly one refresh for a
        // change, so a doubled refresh fails as well as a missing one.
        shell_fakes.menu_refresh = 0;
        nav_handle_key(c.key);
        const nav_t *nav = nav_get();
        SCOPED_TRACE(testing::Message() << nav_state_name(c.state) << " main " << c.main << " sub " << c.sub
                                        << " key " << c.key);
        EXPECT_EQ(c.to_state, nav->state);
        EXPECT_EQ(c.to_main, nav->main);
        EXPECT_EQ(c.to_sub, nav->sub);
        EXPECT_EQ(c.refreshed ? 1 : 0, shell_fakes.menu_refresh);
    }
}

// Unlike the other tabs' rows, recordings form a ring: with five of them UP from row 0 lands on 4,
// and DOWN from 4 returns to 0.
TEST_F(NavTest, VideoRowsWrapAround)
{
    videos_make(5);
    // The new recordings reach the Video tab's row count through this scan, without another
    // nav_init.
    video_list_rescan();
    EXPECT_EQ(5, nav_get()->row_counts[TAB_VIDEO]);
    set(MAIN_MENU, TAB_VIDEO, 0);
    nav_handle_key(LV_KEY_ENTER);
    EXPECT_EQ(SUB_MENU, nav_get()->state);
    nav_handle_key(LV_KEY_UP);
    EXPECT_EQ(4, nav_get()->sub);
    nav_handle_key(LV_KEY_DOWN);
    EXPECT_EQ(0, nav_get()->sub);
}

TEST_F(NavTest, EnterOnEmptyVideoTabLogsNothing)
{
    set(MAIN_MENU, TAB_VIDEO, 0);
    testing::internal::CaptureStdout();
    nav_handle_key(LV_KEY_ENTER);
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    // An empty Video tab still counts one row, so a count above zero does not mean there is a
    // recording to enter.
    EXPECT_EQ(1, nav_get()->row_counts[TAB_VIDEO]);
}

// Visible rows are numbered without gaps while physical rows keep their numbers. With remote off,
// physical row 1 drops out and visible row 1 becomes physical 2; the factory flag adds physical
// row 8 at the end.
TEST_F(NavTest, HiddenSystemRows)
{
    struct {
        bool remote, factory;
        int32_t count;
        int32_t physical[9]; // of each visible row
        const char *last;
    } cases[] = {
        {true, false, 8, {0, 1, 2, 3, 4, 5, 6, 7}, "About"},
        {false, false, 7, {0, 2, 3, 4, 5, 6, 7}, "About"},
        {true, true, 9, {0, 1, 2, 3, 4, 5, 6, 7, 8}, "MMI Test"},
        {false, true, 8, {0, 2, 3, 4, 5, 6, 7, 8}, "MMI Test"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "remote " << c.remote << " factory " << c.factory);
        settings_get_mutable()->remote_enabled = c.remote;
        ASSERT_EQ(0, vq_vendor_set_in_factory(c.factory));
        // Fatal on a mismatch, since the loop below walks the expected list by this count and the
        // unused tail of the array is zero-filled.
        ASSERT_EQ(c.count, system_row_count());
        for (int32_t v = 0; v < c.count; v++)
            EXPECT_EQ(c.physical[v], system_row_physical(v));
        EXPECT_STREQ(c.last, row_name(TAB_SYSTEM, system_row_physical(c.count - 1)));
        // The stored row count is taken again from the changed settings and flag.
        nav_init();
        EXPECT_EQ(c.count, nav_get()->row_counts[TAB_SYSTEM]);
    }
    // Remote off, no factory flag: the second visible row is the display page.
    EXPECT_EQ(page_display_get(), page_table_get(TAB_SYSTEM, system_row_physical(1)));
}

// Looked up by physical row, so the remote and MMI pages are found whether or not their rows are
// visible. Rows without a page, and tabs or rows past the end, give null.
TEST_F(NavTest, PageTable)
{
    struct {
        int32_t tab, row;
        const menu_page_t *page;
    } cases[] = {
        {0, 0, page_channel_get()}, {0, 1, page_power_get()},    {0, 2, page_status_get()},
        {0, 3, nullptr},            {1, 0, page_codec_get()},    {1, 1, nullptr},
        {1, 2, page_duration_get()}, {1, 3, page_format_get()},  {1, 4, page_reset_get()},
        {2, 0, nullptr},            {3, 0, nullptr},             {3, 1, page_remote_get()},
        {3, 2, page_display_get()}, {3, 3, page_led_get()},      {3, 4, page_datetime_get()},
        {3, 5, page_language_get()}, {3, 6, page_upgrade_get()}, {3, 7, page_about_get()},
        {3, 8, page_mmi_get()},     {3, 9, nullptr},             {4, 0, nullptr},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.page, page_table_get(c.tab, c.row)) << c.tab << "/" << c.row;
}

// Shared by the fake page's three handlers, so a test resets it before opening the page.
static struct {
    int created, destroyed;
    std::vector<uint32_t> keys;
} page_calls;

// Returns no object; opening the page must still reach the PAGE state.
static lv_obj_t *fake_create(lv_obj_t *) { page_calls.created++; return nullptr; }
static void fake_key(uint32_t key) { page_calls.keys.push_back(key); }
static void fake_destroy() { page_calls.destroyed++; }

// An open page gets the keys in order, ESC included: navigation neither leaves the page nor
// refreshes the menu on its own. Closing is an explicit call, which returns to the row the page
// was opened from.
TEST_F(NavTest, KeysInsideAPage)
{
    static const menu_page_t page = {fake_create, fake_key, fake_destroy};
    static const menu_page_t bare = {nullptr, nullptr, nullptr};
    page_calls = {};
    set(SUB_MENU, TAB_SYSTEM, 5);
    nav_open_page(&page, nullptr);
    EXPECT_EQ(PAGE, nav_get()->state);
    EXPECT_EQ(1, page_calls.created);
    for (uint32_t k : {LV_KEY_ESC, LV_KEY_UP, LV_KEY_ENTER})
        nav_handle_key(k);
    EXPECT_EQ((std::vector<uint32_t>{LV_KEY_ESC, LV_KEY_UP, LV_KEY_ENTER}), page_calls.keys);
    EXPECT_EQ(PAGE, nav_get()->state);
    EXPECT_EQ(0, shell_fakes.menu_refresh);

    nav_close_page();
    EXPECT_EQ(1, page_calls.destroyed);
    EXPECT_EQ(SUB_MENU, nav_get()->state);
    EXPECT_EQ(nullptr, nav_get()->current_page);
    EXPECT_EQ(5, nav_get()->sub);

    nav_open_page(&bare, nullptr); // no operations: every step skipped, keys dropped
    nav_handle_key(LV_KEY_ESC);
    EXPECT_EQ(PAGE, nav_get()->state);
    nav_close_page();
    EXPECT_EQ(SUB_MENU, nav_get()->state);
}

// Key handler of a page with nothing in it: ESC closes it again.
static void page_placeholder_key(uint32_t key)
{
    if (key == LV_KEY_ESC)
        app_close_page();
}

// The page closes itself from within its own key handler, while nav_handle_key is still running.
// DOWN is ignored, and the single ESC accounts for one timer start and one refresh.
TEST_F(NavTest, PlaceholderPageClosesOnEsc)
{
    static const menu_page_t placeholder = {nullptr, page_placeholder_key, nullptr};
    set(SUB_MENU, TAB_SYSTEM, 6);
    nav_open_page(&placeholder, nullptr);
    nav_handle_key(LV_KEY_DOWN);
    EXPECT_EQ(PAGE, nav_get()->state);
    nav_handle_key(LV_KEY_ESC);
    EXPECT_EQ(SUB_MENU, nav_get()->state);
    EXPECT_EQ(TAB_SYSTEM, nav_get()->main);
    EXPECT_EQ(6, nav_get()->sub);
    EXPECT_EQ(1, shell_fakes.refresh_timer_start);
    EXPECT_EQ(1, shell_fakes.menu_refresh);
}

TEST_F(NavTest, LogLine)
{
    settings_get_mutable()->remote_enabled = false;
    // Remote was just turned off, so the System rows are counted again before keys move through
    // them.
    nav_init();
    nav_set_refresh_cb(menu_refresh);
    struct {
        int32_t state, main, sub;
        uint32_t key;
        const char *line;
    } cases[] = {
        {SUB_MENU, 3, 0, LV_KEY_DOWN, "[NAV] DOWN -> state=SUB_MENU main[3]=System sub[1]=Display\n"},
        {MAIN_MENU, 0, 0, LV_KEY_ENTER, "[NAV] ENTER->SUB -> state=SUB_MENU main[0]=VTX sub[0]=Channel\n"},
        {MAIN_MENU, 3, 0, LV_KEY_DOWN, "[NAV] DOWN -> state=MAIN_MENU main[0]=VTX sub[0]=Channel\n"},
        {MAIN_MENU, 1, 0, LV_KEY_ESC, "[NAV] ESC->EXIT -> state=IDLE main[1]=Record sub[0]=Codec\n"},
        {MAIN_MENU, 1, 0, LV_KEY_DOWN, "[NAV] DOWN -> state=MAIN_MENU main[2]=Video sub[0]=\n"},
    };
    for (const auto &c : cases) {
        set(c.state, c.main, c.sub);
        testing::internal::CaptureStdout();
        nav_handle_key(c.key);
        // Compares the whole output, so a key must print exactly one line and nothing else.
        EXPECT_EQ(c.line, testing::internal::GetCapturedStdout());
    }
}
