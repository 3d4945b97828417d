// Station screens on the simulated board's display: the main screen's cards, the detail
// screen's run with progress, log, banner and the operator's buttons, the run-all
// sequencer with its confirmation and summary, the optics and power screens following
// their flags, and the display hand-over around the video player.
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

#include "lv_test.h"
#include "stn_items.h"
#include "stn_parts.h"
#include "stn_ui.h"
#include "stub_fail.h"
#include "testkit.h"
#include "vo_stub.h"

// Drives the station screens by sending LVGL click events and stepping the timers by hand, then
// reads colours, texts and flags back from the widgets in stn_ui. Items run on another thread, so
// run_until alternates timer steps with short sleeps until the screens show the outcome. The
// fixture registers its items and builds the main screen once; each test then starts from that
// screen with the request flags cleared, but with the card outcomes earlier tests left. The last
// tests instead run the real display loop on its own thread.
std::atomic<int> g_power_img_req{0};
std::atomic<int> g_3d_active{0};
// 0 hides the optics screen, 2 and 3 pick a picture, and an unknown index such as 7 leaves the
// current one showing.
std::atomic<int> g_optics_img_idx{0};

namespace {

std::atomic<int> alpha_gate{1}; // 0 holds Alpha in its run

// Reports 40% and then holds until the gate opens, so a test can examine the running state for as
// long as it needs. The run cannot end while the gate stays at 0.
int alpha_run(const test_item_t *, test_ctx_t *ctx)
{
    test_progress(ctx, 40, "step one");
    while (!alpha_gate.load())
        usleep(2000);
    test_set_result(ctx, PASS, "ok", "alpha detail");
    return 0;
}
int bravo_run(const test_item_t *, test_ctx_t *ctx)
{
    test_set_result(ctx, PASS, "seen", "bravo detail");
    return 0;
}
int charlie_run(const test_item_t *, test_ctx_t *ctx)
{
    test_set_result(ctx, SKIP, "skipped", "");
    return 0;
}
int delta_run(const test_item_t *, test_ctx_t *ctx)
{
    test_set_result(ctx, ERROR, "broken", "delta detail");
    return -1;
}

const test_item_t alpha = {0x01, "甲", "Alpha", 0, alpha_run};
// Bravo passes by itself, so a FAIL on its card can come only from the operator's button.
const test_item_t bravo = {0x02, "乙", "Bravo", TEST_FLAG_MANUAL, bravo_run};
const test_item_t charlie = {0x03, "丙", "Charlie", 0, charlie_run};
const test_item_t delta = {0x04, "丁", "Delta", 0, delta_run};

lv_obj_t *find(const char *text, lv_obj_t *root = nullptr)
{
    return lv_test_find_by_text(root ? root : lv_scr_act(), text);
}

// Clicks the button (or card) that holds the label text.
void click(const char *text, lv_obj_t *root = nullptr)
{
    lv_obj_t *label = find(text, root);
    ASSERT_NE(label, nullptr) << text;
    // The handlers sit on the label's parent. lv_event_send calls them directly, even on a
    // disabled button, so a click that must be ignored depends on the handler's own check.
    lv_event_send(lv_obj_get_parent(label), LV_EVENT_CLICKED, nullptr);
}

void click_card(int index) { lv_event_send(stn_ui.cards[index], LV_EVENT_CLICKED, nullptr); }

// Drops the alpha byte so that colours compare as plain 0xRRGGBB values.
uint32_t bg_of(lv_obj_t *obj) { return lv_color_to32(lv_obj_get_style_bg_color(obj, LV_PART_MAIN)) & 0xFFFFFF; }

bool hidden(lv_obj_t *obj) { return lv_obj_has_flag(obj, LV_OBJ_FLAG_HIDDEN); }

// Runs the screens' timers until done() holds (bounded).
template <typename F> bool run_until(F done)
{
    // The bound counts the milliseconds handed to lv_test_run, not the real sleeps, so it limits
    // the number of steps to TK_WAIT_MS / 50.
    for (int ms = 0; ms < TK_WAIT_MS; ms += 50) {
        if (done())
            return true;
        lv_test_run(50);
        usleep(1000); // lets the runner thread go on
    }
    return done();
}

std::string log_text() { return stn_ui.detail_log ? lv_textarea_get_text(stn_ui.detail_log) : ""; }
// Needs an open detail screen, as the label belongs to it.
std::string banner() { return lv_label_get_text(stn_ui.detail_banner_label); }

class StnUi : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        lv_test_tick_set(0);
        // Registration comes before the main screen is built, because the cards are made from the
        // registered items, in this order.
        for (const test_item_t *item : {&alpha, &bravo, &charlie, &delta})
            test_mgr_register(item);
        ASSERT_EQ(stn_hal_init(), 0);
        stn_ui_build_main();
    }
    void SetUp() override
    {
        alpha_gate = 1;
        g_optics_img_idx = 0;
        g_power_img_req = 0;
        // With the flags now cleared, these steps let the timers take down an optics or power
        // screen that an earlier test left up.
        lv_test_run(200);
        stn_ui_close_detail();
        ASSERT_EQ(lv_scr_act(), stn_ui.main_screen);
    }
};

TEST(StnUiGrid, FourCardsPerRow)
{
    stn_ui_grid_t g = stn_ui_grid(26, 1920, 1080);
    EXPECT_EQ(g.rows, 7);
    // Five gaps of 8 pixels leave 1880 of the 1920, a quarter of which is 470. The 26 items need
    // seven rows, the last holding two cards.
    EXPECT_EQ(g.card_w, 470);
    EXPECT_EQ(g.card_h, 138); // (1030 - 64) / 7
    // No items means no rows, and the height must come out as 0 rather than from a division by
    // zero.
    EXPECT_EQ(stn_ui_grid(0, 1920, 1080).card_h, 0);
    EXPECT_EQ(stn_ui_grid(4, 800, 480).rows, 1);
}

TEST(StnUiStatus, CardAndBannerPresentation)
{
    // SKIP is the one status whose colour differs between card and banner: amber on the card, the
    // untested grey and dashes on the banner.
    const struct { int s; uint32_t card; const char *card_text; uint32_t banner; const char *banner_text; } rows[] = {
        {UNTEST, 0x424242, "", 0x424242, "----"},   {PASS, 0x2E7D32, "PASS", 0x2E7D32, "PASS"},
        {FAIL, 0xC62828, "FAIL", 0xC62828, "FAIL"}, {ERROR, 0xE65100, "ERR", 0xE65100, "ERR"},
        {SKIP, 0xF9A825, "SKIP", 0x424242, "----"}, {STN_UI_RUNNING, 0x1565C0, "RUN...", 0x1565C0, "RUN..."},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.s);
        EXPECT_EQ(stn_ui_card_color(r.s), r.card);
        EXPECT_STREQ(stn_ui_card_text(r.s), r.card_text);
        EXPECT_EQ(stn_ui_banner_color(r.s), r.banner);
        EXPECT_STREQ(stn_ui_banner_text(r.s), r.banner_text);
    }
}

TEST_F(StnUi, MainScreenHasHeaderAndOneCardPerItem)
{
    // LVGL postpones layout work, so the sizes read below are valid only after this call.
    lv_obj_update_layout(lv_scr_act());
    EXPECT_NE(find("FPV StationTest"), nullptr);
    EXPECT_NE(find("Run All"), nullptr);
    const char *numbers[] = {"01", "02", "03", "04"};
    const char *names[] = {"Alpha", "Bravo", "Charlie", "Delta"};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(names[i]);
        lv_obj_t *card = stn_ui.cards[i];
        ASSERT_NE(card, nullptr);
        EXPECT_NE(find(numbers[i], card), nullptr);
        EXPECT_NE(find(names[i], card), nullptr);
        EXPECT_EQ(lv_obj_get_width(card), 470);
        EXPECT_EQ(lv_obj_get_height(card), 1014); // one row: 1080 - 50 - 2 x 8
    }
    EXPECT_EQ(stn_ui.cards[4], nullptr);
}

TEST_F(StnUi, DetailRunShowsProgressLogAndResult)
{
    click_card(0);
    ASSERT_NE(stn_ui.detail_screen, nullptr);
    EXPECT_EQ(lv_scr_act(), stn_ui.detail_screen);
    EXPECT_NE(find("01  Alpha"), nullptr);
    EXPECT_EQ(banner(), "----");

    // Closed before the click, otherwise Alpha could finish before the running state is checked.
    alpha_gate = 0;
    click("Run Test");
    EXPECT_EQ(banner(), "RUN...");
    EXPECT_TRUE(lv_obj_has_state(stn_ui.detail_run_btn, LV_STATE_DISABLED));
    EXPECT_EQ(bg_of(stn_ui.cards[0]), 0x1565C0u);
    EXPECT_FALSE(hidden(stn_ui.card_bar[0]));
    EXPECT_TRUE(hidden(stn_ui.card_status[0]));
    ASSERT_TRUE(run_until([] { return std::string(lv_label_get_text(stn_ui.detail_progress)) == "step one"; }));
    EXPECT_EQ(lv_bar_get_value(stn_ui.detail_bar), 40);
    click("Run Test"); // ignored while the run goes on
    // The first start line must also be the last one; a second start would move the rfind
    // position.
    EXPECT_EQ(log_text().find(">>> Start: Alpha (0x01)"), log_text().rfind(">>> Start"));

    alpha_gate = 1;
    ASSERT_TRUE(run_until([] { return banner() == "PASS"; }));
    EXPECT_EQ(log_text(), ">>> Start: Alpha (0x01)\nstep one\nResult: PASS  alpha detail\n");
    EXPECT_FALSE(lv_obj_has_state(stn_ui.detail_run_btn, LV_STATE_DISABLED));
    EXPECT_TRUE(hidden(stn_ui.detail_pass_btn)); // not an operator-judged item
    EXPECT_EQ(bg_of(stn_ui.detail_banner), 0x2E7D32u);

    click("<- Back");
    EXPECT_EQ(lv_scr_act(), stn_ui.main_screen);
    EXPECT_EQ(stn_ui.detail_screen, nullptr);
    EXPECT_EQ(std::string(lv_label_get_text(stn_ui.card_status[0])), "PASS");
    EXPECT_TRUE(hidden(stn_ui.card_bar[0]));
}

TEST_F(StnUi, OperatorJudgesAManualItem)
{
    click_card(1);
    click("Run Test");
    // The item's own PASS appears first, and the operator's choice then replaces it.
    ASSERT_TRUE(run_until([] { return banner() == "PASS"; }));
    EXPECT_FALSE(hidden(stn_ui.detail_pass_btn));
    EXPECT_FALSE(hidden(stn_ui.detail_fail_btn));
    click("Test Fail");
    EXPECT_EQ(banner(), "FAIL");
    EXPECT_TRUE(hidden(stn_ui.detail_pass_btn));
    EXPECT_TRUE(hidden(stn_ui.detail_fail_btn));
    EXPECT_EQ(bg_of(stn_ui.cards[1]), 0xC62828u);
}

TEST_F(StnUi, SkipShowsDashesInTheBannerAndAmberOnTheCard)
{
    click_card(2);
    click("Run Test");
    // Waits on the log because the banner shows the same dashes before and after a skipped run.
    ASSERT_TRUE(run_until([] { return log_text().find("Result:") != std::string::npos; }));
    EXPECT_EQ(banner(), "----");
    EXPECT_EQ(bg_of(stn_ui.detail_banner), 0x424242u);
    EXPECT_EQ(bg_of(stn_ui.cards[2]), 0xF9A825u);
    EXPECT_EQ(std::string(lv_label_get_text(stn_ui.card_status[2])), "SKIP");
    // Reopened later, the banner shows the stored status.
    stn_ui_close_detail();
    click_card(2);
    EXPECT_EQ(banner(), "----");
}

TEST_F(StnUi, RunAllConfirmsManualItemsAndSummarises)
{
    click("Run All");
    ASSERT_TRUE(run_until([] { return find("Please confirm result") != nullptr; }));
    EXPECT_EQ(stn_ui.run_all_index, 1);
    EXPECT_NE(find("Bravo", stn_ui.dialog), nullptr);
    EXPECT_EQ(bg_of(stn_ui.cards[0]), 0x2E7D32u);
    lv_test_run(600); // the sequencer waits while the dialog is open
    EXPECT_EQ(stn_ui.run_all_index, 1);
    // The search is limited to the dialog, so a matching label elsewhere on the screen cannot be
    // clicked.
    click("Pass", stn_ui.dialog);
    EXPECT_EQ(stn_ui.dialog, nullptr);

    ASSERT_TRUE(run_until([] { return find("Test Complete") != nullptr; }));
    // Alpha and Bravo pass, Charlie is skipped (neither), Delta's ERROR counts as a fail.
    EXPECT_NE(find("Pass 2 / 4    Fail 1"), nullptr);
    EXPECT_EQ(stn_ui.run_all_active, 0);
    click("OK");
    EXPECT_EQ(find("Test Complete"), nullptr);
    // The summary appears with the run already inactive; the sequencer's timer is checked only
    // after these further steps.
    lv_test_run(300);
    EXPECT_EQ(stn_ui.run_all_timer, nullptr);
}

TEST_F(StnUi, OpticsAndPowerScreensFollowTheirFlags)
{
    testing::internal::CaptureStderr();
    g_optics_img_idx = 2;
    lv_test_run(100);
    lv_obj_t *optics = stn_ui.optics_screen;
    ASSERT_NE(optics, nullptr);
    EXPECT_EQ(lv_scr_act(), optics);
    EXPECT_STREQ((const char *)lv_img_get_src(stn_ui.optics_img), "A:/mnt/sdcard/optics/optics_9p.bmp");
    g_optics_img_idx = 3;
    lv_test_run(100);
    EXPECT_EQ(stn_ui.optics_screen, optics); // the same screen, another picture
    EXPECT_STREQ((const char *)lv_img_get_src(stn_ui.optics_img), "A:/mnt/sdcard/optics/optics_mtf.bmp");
    g_optics_img_idx = 7;
    lv_test_run(100);
    EXPECT_EQ(lv_scr_act(), optics);
    EXPECT_STREQ((const char *)lv_img_get_src(stn_ui.optics_img), "A:/mnt/sdcard/optics/optics_mtf.bmp");

    // Raised while the optics index is still 7, so the power screen has to come up over an optics
    // screen that remains in place.
    g_power_img_req = 1;
    lv_test_run(50);
    ASSERT_NE(stn_ui.power_screen, nullptr);
    EXPECT_EQ(lv_scr_act(), stn_ui.power_screen);
    EXPECT_EQ(bg_of(stn_ui.power_screen), 0x1A1A2Eu);
    g_power_img_req = 0;
    lv_test_run(50);
    EXPECT_EQ(lv_scr_act(), stn_ui.main_screen); // not back to the optics screen
    EXPECT_EQ(stn_ui.power_screen, nullptr);

    // The optics screen object outlives the return to the main screen and goes only when its own
    // index drops to 0.
    g_optics_img_idx = 0;
    lv_test_run(100);
    EXPECT_EQ(stn_ui.optics_screen, nullptr);
    std::string log = testing::internal::GetCapturedStderr();
    // The picture files are absent here: that is logged, yet the screen is still shown.
    EXPECT_NE(log.find("[STN][W] optics: file open FAILED res="), std::string::npos) << log;
    EXPECT_NE(log.find("[STN][W] optics screen: A:/mnt/sdcard/optics/optics_9p.bmp  disp=1920x1080"), std::string::npos);
    EXPECT_NE(log.find("[STN][W] power screen: loaded A:/oem/usr/share/visor-menu-app/background_1920x1080.png"),
              std::string::npos);
    EXPECT_NE(log.find("[STN][W] power screen: hidden, back to main"), std::string::npos);
    EXPECT_NE(log.find("[STN][W] optics screen: hide, back to main"), std::string::npos);
}

TEST_F(StnUi, DisplayHandOverAroundThePlayer)
{
    testing::internal::CaptureStderr();
    stn_hal_suspend();
    EXPECT_EQ(stn_hal_paused, 1);
    stn_hal_resume();
    EXPECT_EQ(stn_hal_paused, 0);
    stn_hal_resume(); // given back already: nothing to set up
    stn_hal_suspend();
    // Makes the allocation inside the next resume fail, to reach its error path. The stub is
    // cleared right afterwards so that the retry below can succeed.
    stub_fail_set("RK_MPI_MMZ_Alloc");
    stn_hal_resume();
    stub_fail_set(nullptr);
    EXPECT_EQ(stn_hal_paused, 0); // the flush then skips frames
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[STN][W] stn_hal: display suspended (VO released)\n"), std::string::npos);
    size_t resumed = log.find("[STN][W] stn_hal: display resumed\n");
    EXPECT_NE(resumed, std::string::npos);
    // One line only: the repeated resume did nothing, and the failed one logged an error instead.
    EXPECT_EQ(log.find("[STN][W] stn_hal: display resumed\n", resumed + 1), std::string::npos) << log;
    EXPECT_NE(log.find("[STN][E] stn_hal: disp_hw_resume failed\n"), std::string::npos);
    testing::internal::CaptureStderr();
    stn_hal_resume(); // a failed set-up is tried again
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[STN][W] stn_hal: display resumed\n");
}

// Ends the graphics library after the last test, so that nothing is left behind.
class StnUiEnd : public ::testing::Environment {
    void TearDown() override { stn_hal_deinit(); }
};
// Registered during static initialisation, before the tests run; gtest takes ownership of the
// object and deletes it.
const testing::Environment *const stn_ui_end = testing::AddGlobalTestEnvironment(new StnUiEnd);

// A pass that takes longer than the hand-over's settle time (a busy machine): the output
// is released only once that pass has ended, never under it.
TEST(StnHalLoop, TheHandOverWaitsForTheRunningPass)
{
    // Static, because the timer callback is a plain function pointer and its lambda can capture
    // nothing.
    static std::atomic<int> in_pass{0};
    // Stays at -1 until the slow pass ends, so a suspend that returned too early fails the check
    // for 0 as well.
    static std::atomic<int> released_under_pass{-1};
    lv_timer_t *slow = lv_timer_create(
        [](lv_timer_t *t) {
            in_pass = 1;
            usleep(600 * 1000);
            bool released = false;
            // Looked up after the long sleep, so a release made at any moment during it is found
            // in the recorded calls.
            for (const std::string &call : vo_stub_calls())
                released = released || call.rfind("Disable 0", 0) == 0;
            released_under_pass = released ? 1 : 0;
            lv_timer_del(t);
        },
        0, nullptr);
    ASSERT_NE(slow, nullptr);
    // Emptied before the loop starts, or a Disable from an earlier test would count as a release
    // under this pass.
    vo_stub_clear_calls();
    std::thread loop(stn_hal_loop);
    // The suspend must land in the middle of the pass, so the test first waits for the callback to
    // announce itself.
    for (int waited = 0; !in_pass && waited < TK_WAIT_MS; waited += 5)
        usleep(5000);
    ASSERT_EQ(in_pass, 1);
    testing::internal::CaptureStderr();
    stn_hal_suspend();
    EXPECT_EQ(released_under_pass, 0);
    stn_hal_resume();
    testing::internal::GetCapturedStderr();
    stn_hal_stop();
    loop.join();
    // Stopping leaves this flag at 0; it is set again so that the next test can run the loop.
    stn_hal_running = 1;
}

TEST(StnHalLoop, StopEndsTheLoop)
{
    // Runs last: the loop owns the graphics library while it runs.
    std::thread loop(stn_hal_loop);
    // Gives the new thread time to enter the loop, so that the stop reaches a running one.
    usleep(20000);
    stn_hal_stop();
    loop.join();
    EXPECT_EQ(stn_hal_running, 0);
}

} // namespace
