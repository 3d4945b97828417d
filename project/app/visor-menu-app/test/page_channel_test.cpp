// Channel page with the live vq_devctl and the simulated module: a channel row sets the
// module and the settings file and closes the page, Auto Select locks and dims the list,
// refused requests change nothing, the live channel comes from a fresh overlay record,
// and the scroll hints follow the selection and leave with the page.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "lv_test.h"
#include "osd_shm.h"
#include "pages.h"
#include "page_bench.h"
#include "testkit.h"

#define ICONS "P:/oem/usr/share/visor-menu-app/"

// The overlay's side of /vq_osd_data, made at the first publish.
static vq_osd_shm_t *osd_shm;

static void osd_publish(uint8_t channel, uint64_t age_ms)
{
    if (!osd_shm)
        osd_shm = vq_osd_shm_open_writer();
    ASSERT_NE(osd_shm, nullptr);
    devctl_osd_info_t info = {};
    info.channel = channel;
    info.link = 1;
    vq_osd_shm_publish(osd_shm, &info, vq_osd_now_ms() - age_ms);
}

// A record left by an earlier test goes stale, so the saved channel is in use.
static void osd_age_out()
{
    if (osd_shm)
        osd_publish(0, 60000);
}

class PageChannel : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(0, page_bench_start()); }
    static void TearDownTestSuite() { page_bench_stop(); }
    void SetUp() override
    {
        ASSERT_EQ(tk_board("link fault none"), "OK fault none");
        osd_age_out();
        page_bench_screen_start();
    }
    void TearDown() override { page_bench_screen_stop(); }
    static std::string module() { return tk_board("link state"); }
};

// Runs first: no overlay record exists yet.
TEST_F(PageChannel, LiveChannelOnlyFromAFreshRecord)
{
    const std::string stale = "[page_channel] OSD shm unavailable/stale, using local cache\n";
    struct {
        const char *what;
        int channel; // -1: no record at all; -2: a segment of age_ms bytes, not yet sized
        uint64_t age_ms;
        bool used;
    } cases[] = {
        {"no segment", -1, 0, false},
        {"empty segment", -2, 0, false},
        {"20-byte segment", -2, 20, false},
        {"stale", 9, 60000, false},
        {"channel 19", 19, 0, false},
        {"fresh", 11, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.channel >= 0)
            osd_publish((uint8_t)c.channel, c.age_ms);
        if (c.channel == -2) {
            int fd = shm_open(VQ_OSD_SHM_NAME, O_RDWR | O_CREAT, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(ftruncate(fd, (off_t)c.age_ms), 0);
            close(fd);
        }
        settings_get_mutable()->channel = 3;
        page_bench_open(page_channel_get());
        std::string log = page_bench_log();
        EXPECT_EQ(log.find(stale) == std::string::npos, c.used) << log;
        EXPECT_EQ(settings_get()->channel, c.used ? c.channel : 3);
        page_bench_keys("X");
        page_bench_container_clean();
    }
    menu_settings_t saved;
    EXPECT_FALSE(page_bench_saved(&saved)) << "the live channel is kept in memory only";
}

TEST_F(PageChannel, ChannelRowSetsTheModuleAndCloses)
{
    page_bench_open(page_channel_get());
    ASSERT_TRUE(page_bench_row_selected(page_bench_row("Auto Select")));
    EXPECT_EQ(page_bench_row_image(page_bench_row("Auto Select")), ICONS "ic_switch_off.png");
    // Every ground level of the simulated module is 10 or more (77 on its channel): all
    // show four bars.
    for (const char *ch : {"CH0（5.758GHz）", "CH5（5.732GHz）", "CH18（5.340GHz）"})
        EXPECT_EQ(page_bench_row_image(page_bench_row(ch)), ICONS "ic_signal_4.png") << ch;

    page_bench_keys("DDDDDDDD");
    EXPECT_TRUE(page_bench_row_selected(page_bench_row("CH7（5.806GHz）")));
    EXPECT_FALSE(page_bench_row_selected(page_bench_row("Auto Select")));
    page_bench_keys("E");
    std::string log = page_bench_log();
    EXPECT_NE(log.find("[NAV] channel: select item[8]\n"), std::string::npos);
    EXPECT_NE(log.find("[NAV] channel: ENTER -> set ch=7\n"), std::string::npos) << log;
    EXPECT_FALSE(page_bench_page_open());
    EXPECT_TRUE(tk_wait_text("/var/log/messages", "set_channel: channel=7"));
    EXPECT_TRUE(tk_wait_text(PAGE_BENCH_SIM_LOG, "rx AB 68 02 07 6D"));
    EXPECT_NE(module().find("channel=7 mode=manual"), std::string::npos) << module();
    menu_settings_t saved;
    ASSERT_TRUE(page_bench_saved(&saved));
    EXPECT_EQ(saved.channel, 7);
    EXPECT_FALSE(saved.auto_channel);

    // The overlay publishes the module's channel; a later change by the module itself
    // is what the page takes at the next opening.
    osd_publish(7, 0);
    page_bench_container_clean();
    page_bench_open(page_channel_get());
    EXPECT_EQ(settings_get()->channel, 7);
    osd_publish(12, 0);
    page_bench_keys("X");
    page_bench_container_clean();
    page_bench_open(page_channel_get());
    EXPECT_EQ(settings_get()->channel, 12);
}

TEST_F(PageChannel, AutoSelectLocksAndDimsTheList)
{
    settings_get_mutable()->channel = 4;
    page_bench_open(page_channel_get());
    page_bench_keys("E");
    EXPECT_NE(page_bench_log().find("[NAV] channel: ENTER -> auto_select ON"), std::string::npos);
    EXPECT_NE(module().find("mode=auto"), std::string::npos) << module();
    EXPECT_TRUE(page_bench_page_open());
    lv_obj_t *auto_row = page_bench_row("Auto Select");
    EXPECT_EQ(page_bench_row_image(auto_row), ICONS "ic_switch_on.png");
    EXPECT_EQ(lv_obj_get_style_opa(auto_row, 0), LV_OPA_COVER);
    lv_obj_t *ch3 = page_bench_row("CH3（5.658GHz）");
    EXPECT_EQ(lv_obj_get_style_opa(ch3, 0), 102);
    EXPECT_EQ(page_bench_row_image(ch3), ICONS "ic_signal_0.png");
    menu_settings_t saved;
    ASSERT_TRUE(page_bench_saved(&saved));
    EXPECT_TRUE(saved.auto_channel);

    // Locked on row 0; the 2000 ms refresh keeps level 0 while auto is on.
    page_bench_keys("DDU");
    EXPECT_TRUE(page_bench_row_selected(auto_row));
    page_bench_run(2100);
    EXPECT_EQ(page_bench_row_image(ch3), ICONS "ic_signal_0.png");
    EXPECT_NE(page_bench_log().find("[NAV] channel: select item[0]\n"), std::string::npos);

    // Off again: the channel the page holds goes to the module as the manual one.
    page_bench_keys("E");
    EXPECT_NE(page_bench_log().find("[NAV] channel: ENTER -> manual ch=4\n"), std::string::npos);
    EXPECT_NE(module().find("channel=4 mode=manual"), std::string::npos) << module();
    EXPECT_EQ(page_bench_row_image(auto_row), ICONS "ic_switch_off.png");
    EXPECT_EQ(lv_obj_get_style_opa(ch3, 0), LV_OPA_COVER);
    EXPECT_EQ(page_bench_row_image(ch3), ICONS "ic_signal_4.png");
    ASSERT_TRUE(page_bench_saved(&saved));
    EXPECT_FALSE(saved.auto_channel);

    // Reopened with the module in auto: the page opens locked.
    page_bench_keys("EX");
    page_bench_container_clean();
    page_bench_open(page_channel_get());
    EXPECT_TRUE(settings_get()->auto_channel);
    page_bench_keys("DE");
    EXPECT_NE(page_bench_log().find("[NAV] channel: ENTER -> manual ch="), std::string::npos);
    EXPECT_NE(module().find("mode=manual"), std::string::npos);
}

TEST_F(PageChannel, RefusedRequestsChangeNothing)
{
    ASSERT_EQ(tk_board("link fault silent"), "OK fault silent");
    settings_get_mutable()->channel = 2;
    page_bench_open(page_channel_get());
    std::string log = page_bench_log();
    EXPECT_NE(log.find("[page_channel] failed to read channel mode, using local\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[page_channel] failed to read signal levels\n"), std::string::npos);

    page_bench_keys("E"); // auto refused: the page stays, nothing saved
    EXPECT_TRUE(page_bench_page_open());
    EXPECT_EQ(page_bench_row_image(page_bench_row("Auto Select")), ICONS "ic_switch_off.png");
    menu_settings_t saved;
    EXPECT_FALSE(page_bench_saved(&saved));

    page_bench_keys("DE"); // channel 0 refused: the page still closes
    EXPECT_NE(page_bench_log().find("[NAV] channel: ENTER -> set ch=0\n"), std::string::npos);
    EXPECT_FALSE(page_bench_page_open());
    EXPECT_FALSE(page_bench_saved(&saved));
    EXPECT_EQ(settings_get()->channel, 2);
}

TEST_F(PageChannel, ScrollHintsFollowTheSelectionAndLeaveWithThePage)
{
    size_t before = lv_test_obj_count();
    page_bench_open(page_channel_get());
    EXPECT_EQ(page_bench_visible_lines(), 2); // down only
    page_bench_keys("DDDD");
    EXPECT_EQ(page_bench_visible_lines(), 4);
    page_bench_keys("DDDDDDDDDDDDDDDDDD"); // clamps at row 19
    EXPECT_TRUE(page_bench_row_selected(page_bench_row("CH18（5.340GHz）")));
    EXPECT_EQ(page_bench_visible_lines(), 2); // up only
    lv_obj_t *list = lv_obj_get_parent(page_bench_row("CH18（5.340GHz）"));
    EXPECT_GT(lv_obj_get_scroll_y(list), 0);
    page_bench_keys("UUUUUUUX"); // from row 12
    EXPECT_FALSE(page_bench_page_open());
    page_bench_container_clean();
    EXPECT_EQ(page_bench_visible_lines(), 0);
    EXPECT_EQ(lv_test_obj_count(), before);
}
