// Reset recording settings page: Cancel first in the confirmation, main-view moves that
// only log, the progress bar's 34 ticks, the page closing 500 ms later, and the settings
// file with the three recording defaults and every other key unchanged.
#include <gtest/gtest.h>

#include "label_check.h"
#include "lang.h"
#include "lv_test.h"
#include "pages.h"
#include "page_bench.h"
#include "settings.h"
#include "testkit.h"

class PageReset : public ::testing::Test {
protected:
    void SetUp() override { page_bench_screen_start(); }
    void TearDown() override { page_bench_screen_stop(); }
};

static std::string percent_text()
{
    for (int p = 0; p <= 100; p++) {
        std::string t = std::to_string(p) + "%";
        if (lv_test_find_by_text(lv_scr_act(), t.c_str()))
            return t;
    }
    return "";
}

TEST_F(PageReset, MovesLogAndCancelComesFirst)
{
    page_bench_open(page_reset_get());
    page_bench_log(); // the open line
    page_bench_keys("UD");
    EXPECT_EQ(page_bench_log(), "[NAV] reset: main select[2]\n[NAV] reset: main select[2]\n");
    EXPECT_TRUE(page_bench_row_selected(page_bench_row("Reset")));
    page_bench_keys("EE"); // the confirmation opens on "Cancel"
    EXPECT_EQ(page_bench_log(), "[NAV] reset: ENTER -> confirm dialog\n[NAV] reset: ENTER -> cancel\n");
    page_bench_keys("EDDUX"); // moves stop at the ends, ESC goes back to the main view
    EXPECT_EQ(page_bench_log(), "[NAV] reset: ENTER -> confirm dialog\n[NAV] reset: confirm select[3]\n"
                            "[NAV] reset: confirm select[3]\n[NAV] reset: confirm select[2]\n");
    EXPECT_TRUE(page_bench_page_open());
    menu_settings_t saved;
    EXPECT_FALSE(page_bench_saved(&saved));
    page_bench_keys("X");
    EXPECT_FALSE(page_bench_page_open());
}

TEST_F(PageReset, ResetWritesTheRecordingDefaultsAndClosesAfterTheBar)
{
    menu_settings_t *s = settings_get_mutable();
    s->record_codec = 1;
    s->duration = 0;
    s->auto_record = true;
    s->channel = 7;
    s->brightness = 40;
    s->language = 6;
    ASSERT_EQ(settings_save(), 0);
    menu_settings_t before = *settings_get();

    page_bench_open(page_reset_get());
    page_bench_log(); // the open line
    page_bench_keys("EDE");
    // The worker's own line may already be in, depending on when its thread runs.
    std::string log = page_bench_log();
    const std::string worker_line = "[settings] reset recording settings to defaults\n";
    if (size_t at = log.find(worker_line); at != std::string::npos)
        log.erase(at, worker_line.size());
    EXPECT_EQ(log, "[NAV] reset: ENTER -> confirm dialog\n[NAV] reset: confirm select[3]\n"
                   "[NAV] reset: ENTER -> confirmed, resetting recording...\n");
    EXPECT_NE(lv_test_find_by_text(lv_scr_act(), "Resetting..."), nullptr);
    EXPECT_EQ(percent_text(), "0%");
    page_bench_keys("XUE"); // ignored while running
    EXPECT_TRUE(page_bench_page_open());
    page_bench_run(30);
    EXPECT_EQ(percent_text(), "3%");
    page_bench_run(33 * 30 - 30);
    EXPECT_EQ(percent_text(), "99%");
    // The worker is done within a bounded wait; then the full bar and 500 ms close it.
    for (int waited = 0; waited < TK_WAIT_MS && page_bench_page_open(); waited += 10) {
        page_bench_run(30);
        usleep(10000);
    }
    EXPECT_FALSE(page_bench_page_open());

    menu_settings_t saved;
    ASSERT_TRUE(page_bench_saved(&saved));
    EXPECT_EQ(saved.record_codec, 0);
    EXPECT_EQ(saved.duration, 3);
    EXPECT_FALSE(saved.auto_record);
    before.record_codec = 0;
    before.duration = 3;
    before.auto_record = false;
    EXPECT_EQ(settings_format(&saved), settings_format(&before));
    std::string text = tk_read_file(PAGE_BENCH_SETTINGS);
    EXPECT_NE(text.find("\"record_codec\": 0"), std::string::npos) << text;
    EXPECT_NE(text.find("\"duration\": 3"), std::string::npos) << text;
    EXPECT_NE(text.find("\"auto_record\": false"), std::string::npos) << text;
}

// The bar runs its 34 ticks whether the worker is long done or was never started; a
// worker that could not be started changes no setting.
TEST_F(PageReset, TheBarTakesItsTicksWhetherTheWorkerIsFastOrRefused)
{
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "thread refused" : "fast worker");
        settings_get_mutable()->duration = 0;
        page_bench_open(page_reset_get());
        page_bench_log(); // the open line
        page_bench_refuse_threads(refused);
        page_bench_keys("EDE");
        page_bench_refuse_threads(false);
        EXPECT_EQ(page_bench_log().find("[reset] failed to create thread\n") != std::string::npos, refused);
        usleep(200000); // the worker is long done; the bar still runs its course
        page_bench_run(33 * 30);
        EXPECT_TRUE(page_bench_page_open());
        EXPECT_EQ(percent_text(), "99%");
        page_bench_run(30);
        EXPECT_EQ(percent_text(), "100%");
        page_bench_run(490);
        EXPECT_TRUE(page_bench_page_open());
        page_bench_run(20);
        EXPECT_FALSE(page_bench_page_open());
        EXPECT_EQ(settings_get()->duration, refused ? 0 : 3);
        page_bench_container_clean();
    }
}

// The main view in each language: the restore row's text wraps between words inside the
// panel, its row grows, and the "Reset" row below stays whole.
TEST_F(PageReset, RowsAreWholeInEveryLanguage)
{
    for (int32_t lang = 0; lang < LANG_COUNT; lang++) {
        SCOPED_TRACE(lang_name(lang));
        page_bench_language(lang);
        lv_obj_t *root = page_bench_open(page_reset_get());
        lv_obj_t *view = lv_obj_get_child(root, 0);
        for (int32_t row = 0; row < 3; row++) {
            lv_obj_t *r = lv_obj_get_child(view, row);
            EXPECT_EQ("", label_fault(lv_obj_get_child(r, 0), r, lang_text(64 + row)));
        }
        page_bench_keys("X");
        page_bench_container_clean();
    }
}
