// The menu shell on a 1920 x 1080 display: the UI app_init builds, the rows and value
// texts of each tab against the settings and the overlay's live channel, the hidden
// System rows, scrolling with its chevrons, the switch rows and the Video tab, all read
// back from the object tree with keys driven through the navigation.
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <vector>

#include "app_texts.h"
#include "app_ui.h"
#include "backgrounds.h"
#include "lang.h"
#include "menu_display.h"
#include "menu_list.h"
#include "menu_rows.h"
#include "nav.h"
#include "osd_shm.h"
#include "fonts.h"
#include "label_check.h"
#include "pages.h"
#include "settings.h"
#include "shell_fakes.h"
#include "tab_bar.h"
#include "testkit.h"
#include "thumbnails.h"
#include "vendor_storage.h"
#include "video_list.h"

static bool shown(lv_obj_t *o) { return o && !lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN); }

// Each shown slot as "name|value" with "|on" or "|off" for a shown switch icon.
static std::vector<std::string> rows()
{
    std::vector<std::string> out;
    lv_obj_t *list = list_obj();
    for (uint32_t i = 0; i < LIST_SLOTS; i++) {
        lv_obj_t *slot = lv_obj_get_child(list, i);
        if (!shown(slot))
            continue;
        std::string r = std::string(lv_label_get_text(lv_obj_get_child(slot, 0))) + "|" +
                        lv_label_get_text(lv_obj_get_child(slot, 1));
        for (uint32_t c = 3; c < lv_obj_get_child_cnt(slot); c++) {
            lv_obj_t *icon = lv_obj_get_child(slot, c);
            if (shown(icon))
                r += std::string(std::string((const char *)lv_img_get_src(icon)) == SWITCH_ON_SRC ? "|on" : "|off");
        }
        out.push_back(r);
    }
    return out;
}

// Slot index of the highlighted row, or -1.
static int highlighted_slot()
{
    for (uint32_t i = 0; i < LIST_SLOTS; i++) {
        lv_obj_t *slot = lv_obj_get_child(list_obj(), i);
        if (shown(slot) && lv_obj_get_style_bg_opa(slot, LV_PART_MAIN) == 178)
            return (int)i;
    }
    return -1;
}

static int highlighted_tab()
{
    int found = -1;
    for (uint32_t t = 0; t < TAB_COUNT; t++)
        if (lv_obj_get_style_bg_opa(lv_obj_get_child(tab_bar_obj(), t), LV_PART_MAIN) == 178)
            found = found < 0 ? (int)t : 99;
    return found;
}

// The up and down chevrons: the two lines of each that follow the list on the screen.
static std::string chevrons()
{
    std::string s;
    lv_obj_t *scr = lv_scr_act();
    lv_obj_update_layout(scr);
    lv_area_t list_area, line_area;
    lv_obj_get_coords(list_obj(), &list_area);
    for (uint32_t i = 0; i < lv_obj_get_child_cnt(scr); i++) {
        lv_obj_t *o = lv_obj_get_child(scr, i);
        if (lv_obj_check_type(o, &lv_line_class) && shown(o))
        {
            lv_obj_get_coords(o, &line_area);
            s += line_area.y2 < list_area.y1 ? "U" : "D";
        }
    }
    return s;
}

static void keys(std::initializer_list<uint32_t> ks)
{
    for (uint32_t k : ks)
        nav_handle_key(k);
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One display for the whole run: the fonts are loaded once per run and outlive
        // no restart of the graphics library.
        static bool display_started = false;
        if (!display_started)
            menu_display_start(1920, 1080);
        display_started = true;
        settings_defaults(settings_get_mutable());
        settings_get_mutable()->remote_enabled = true;
        lang_set(LANG_EN);
        ASSERT_EQ(0, vq_vendor_set_in_factory(0));
        shm_unlink(VQ_OSD_SHM_NAME);
        videos_clear();
        shell_fakes = {};
    }
    void TearDown() override
    {
        if (built)
            list_draw(TAB_VTX, 0, false); // thumbnail worker and timer off
        if (built)
            lv_group_del(lv_obj_get_group(lv_scr_act()));
        built = false;
        lv_obj_clean(lv_scr_act());
        bg_reset();
    }
    static void TearDownTestSuite() { menu_display_stop(); }
    void build()
    {
        app_init();
        built = true;
    }
    bool built = false;
    void go(int32_t state, int32_t main, int32_t sub)
    {
        nav_get()->state = state;
        nav_get()->main = main;
        nav_get()->sub = sub;
        menu_refresh();
    }
};

TEST_F(ShellTest, AppInitShowsTheMenuOnVtx)
{
    testing::internal::CaptureStdout();
    build();
    std::string out = testing::internal::GetCapturedStdout();
    for (const char *line : {"[APP] Starting app_init...", "[APP] Menu: 920x575, offset: 0,5",
                             "[APP] Three-layer background system initialized", "[APP] WARNING: no keypad indev found!",
                             "[APP] app_init complete (starting in MAIN_MENU), forcing screen refresh...",
                             "[APP] Screen refresh triggered"})
        EXPECT_NE(std::string::npos, out.find(line)) << line;
    EXPECT_EQ(MAIN_MENU, nav_get()->state);
    EXPECT_EQ(0, highlighted_tab());
    EXPECT_EQ(-1, highlighted_slot());
    EXPECT_EQ((std::vector<std::string>{"Channel|CH0(5.758GHz)", "Power|Auto", "OSD Status|", "3D Mode||off"}), rows());
    EXPECT_EQ("", chevrons());
    lv_obj_t *panel = app_menu_panel();
    EXPECT_EQ(920, lv_obj_get_width(panel));
    EXPECT_EQ(575, lv_obj_get_height(panel));
    EXPECT_EQ(1080 / 2 - 575 / 2 + 5, lv_obj_get_y(panel));
    EXPECT_TRUE(shown(panel));
    EXPECT_FALSE(shown(app_page_container()));
    EXPECT_EQ(lv_scr_act(), lv_group_get_focused(lv_obj_get_group(lv_scr_act())));
}

TEST_F(ShellTest, ValueTextsFollowTheSettings)
{
    struct {
        int32_t channel, power, codec, duration;
        std::vector<std::string> vtx, record;
    } cases[] = {
        {5, 2, 1, 0, {"Channel|CH5(5.732GHz)", "Power|High"}, {"Codec|H.265", "Auto Record||off", "Duration|10 min"}},
        {18, 7, 5, 7, {"Channel|CH18(5.340GHz)", "Power|High"}, {"Codec|H.264", "Auto Record||off", "Duration|30 min"}},
        {0, 1, -1, 4, {"Channel|CH0(5.758GHz)", "Power|Low"}, {"Codec|H.264", "Auto Record||off", "Duration|60 min"}},
    };
    build();
    for (const auto &c : cases) {
        menu_settings_t *s = settings_get_mutable();
        s->channel = c.channel;
        s->power = c.power;
        s->record_codec = c.codec;
        s->duration = c.duration;
        go(MAIN_MENU, TAB_VTX, 0);
        list_values_refresh(TAB_VTX);
        std::vector<std::string> r = rows();
        EXPECT_EQ(c.vtx, std::vector<std::string>(r.begin(), r.begin() + 2));
        go(MAIN_MENU, TAB_RECORD, 0);
        r = rows();
        EXPECT_EQ(c.record, std::vector<std::string>(r.begin(), r.begin() + 3));
    }
}

TEST_F(ShellTest, LiveChannelFromTheOverlay)
{
    settings_get_mutable()->channel = 2;
    build(); // no /vq_osd_data yet: the saved channel
    EXPECT_STREQ("CH2(5.828GHz)", list_row_value(TAB_VTX, 0));
    vq_osd_shm_t *shm = vq_osd_shm_open_writer();
    ASSERT_NE(nullptr, shm);
    devctl_osd_info_t info = {};
    struct {
        const char *what;
        uint8_t channel;
        int64_t age_ms;
        bool writing;
        const char *shown;
    } cases[] = {
        {"fresh", 7, 100, false, "CH7(5.806GHz)"},
        {"5 s old", 9, 5000, false, "CH9(5.880GHz)"},
        {"6 s old", 9, 6000, false, "CH2(5.828GHz)"},
        {"ahead", 11, -3000, false, "CH11(5.620GHz)"},
        {"bad channel", 19, 0, false, "CH2(5.828GHz)"},
        {"being written", 7, 0, true, "CH2(5.828GHz)"},
    };
    for (const auto &c : cases) {
        info.channel = c.channel;
        uint64_t now = vq_osd_now_ms();
        vq_osd_shm_publish(shm, &info, now - c.age_ms);
        if (c.writing)
            shm->seq |= 1;
        list_values_refresh(TAB_VTX);
        EXPECT_EQ(c.shown, std::string(list_row_value(TAB_VTX, 0))) << c.what;
        EXPECT_EQ(std::string(c.shown), rows()[0].substr(8)) << c.what;
    }
    munmap(shm, VQ_OSD_SHM_SIZE);
}

TEST_F(ShellTest, HiddenSystemRows)
{
    struct {
        bool remote, factory;
        std::vector<std::string> names; // every visible row, top to bottom
    } cases[] = {
        {true, false, {"Remote", "Link Status", "Display", "LED Effects", "Date & Time", "Language", "Upgrade", "About"}},
        {false, false, {"Remote", "Display", "LED Effects", "Date & Time", "Language", "Upgrade", "About"}},
        {false, true, {"Remote", "Display", "LED Effects", "Date & Time", "Language", "Upgrade", "About", "MMI Test"}},
        {true, true,
         {"Remote", "Link Status", "Display", "LED Effects", "Date & Time", "Language", "Upgrade", "About", "MMI Test"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "remote " << c.remote << " factory " << c.factory);
        settings_get_mutable()->remote_enabled = c.remote;
        ASSERT_EQ(0, vq_vendor_set_in_factory(c.factory));
        TearDown();
        build();
        go(SUB_MENU, TAB_SYSTEM, 0);
        std::vector<std::string> names;
        for (size_t v = 0; v < c.names.size(); v++) {
            go(SUB_MENU, TAB_SYSTEM, (int32_t)v);
            std::vector<std::string> r = rows();
            names.push_back(r[highlighted_slot()].substr(0, r[highlighted_slot()].find('|')));
        }
        EXPECT_EQ(c.names, names);
        EXPECT_EQ((int32_t)c.names.size(), nav_get()->row_counts[TAB_SYSTEM]);
        go(SUB_MENU, TAB_SYSTEM, 0);
        EXPECT_EQ(c.remote ? "Remote||on" : "Remote||off", rows()[0]);
    }
}

TEST_F(ShellTest, ScrollingAndChevrons)
{
    build(); // 8 System rows
    keys({LV_KEY_UP, LV_KEY_ENTER});
    ASSERT_EQ(SUB_MENU, nav_get()->state);
    ASSERT_EQ(TAB_SYSTEM, nav_get()->main);
    EXPECT_EQ("DD", chevrons());
    EXPECT_EQ(0, highlighted_slot());
    for (int i = 0; i < 9; i++) // past the end: the cursor stays on the last row
        nav_handle_key(LV_KEY_DOWN);
    EXPECT_EQ(7, nav_get()->sub);
    EXPECT_EQ(3, highlighted_slot());
    std::vector<std::string> r = rows();
    ASSERT_EQ(4u, r.size());
    EXPECT_EQ("Date & Time", r[0].substr(0, r[0].find('|')));
    EXPECT_EQ("About|", r[3]);
    EXPECT_EQ("UU", chevrons());
    keys({LV_KEY_UP, LV_KEY_UP, LV_KEY_UP});
    EXPECT_EQ(0, highlighted_slot()); // row 4 in slot 0: no scroll yet
    nav_handle_key(LV_KEY_UP);
    EXPECT_EQ("UUDD", chevrons());
    EXPECT_EQ(0, highlighted_slot());

    list_indicators_suppress();
    EXPECT_EQ("", chevrons());
    menu_refresh();
    EXPECT_EQ("", chevrons());
    list_indicators_allow();
    menu_refresh();
    EXPECT_EQ("UUDD", chevrons());

    keys({LV_KEY_LEFT, LV_KEY_DOWN}); // VTX: four rows, never a chevron
    EXPECT_EQ(TAB_VTX, nav_get()->main);
    EXPECT_EQ(0, highlighted_tab());
    EXPECT_EQ("", chevrons());
    keys({LV_KEY_ENTER, LV_KEY_DOWN, LV_KEY_DOWN, LV_KEY_DOWN, LV_KEY_DOWN});
    EXPECT_EQ(3, highlighted_slot());
    EXPECT_EQ("", chevrons());
}

TEST_F(ShellTest, SwitchRows)
{
    build();
    go(SUB_MENU, TAB_VTX, 3);
    testing::internal::CaptureStdout();
    toggle_3d();
    EXPECT_EQ(1, settings_get()->mode_3d);
    menu_refresh();
    EXPECT_EQ("3D Mode||on", rows()[3]);
    toggle_3d();
    EXPECT_EQ(0, settings_get()->mode_3d);
    go(SUB_MENU, TAB_RECORD, 1);
    toggle_auto_record();
    menu_refresh();
    EXPECT_EQ("Auto Record||on", rows()[1]);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("[3D] setting toggled to ON (FPGA not touched)\n"));
    EXPECT_NE(std::string::npos, out.find("[3D] setting toggled to OFF (FPGA not touched)\n"));
    EXPECT_NE(std::string::npos, out.find("[AUTO_REC] toggled to ON\n"));

    // Remote off while on the last System row: the cursor goes to the new last row.
    go(SUB_MENU, TAB_SYSTEM, 7);
    testing::internal::CaptureStdout();
    toggle_remote();
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("[REMOTE] switch toggled to OFF (set_power ret=-1)\n")) << out;
    EXPECT_FALSE(settings_get()->remote_enabled);
    EXPECT_EQ(7, nav_get()->row_counts[TAB_SYSTEM]);
    EXPECT_EQ(6, nav_get()->sub);
    EXPECT_EQ("About|", rows()[highlighted_slot()]);
    go(SUB_MENU, TAB_SYSTEM, 0);
    EXPECT_EQ("Remote||off", rows()[0]);
    EXPECT_EQ("Display|", rows()[1]);
    EXPECT_EQ("Link Status|Disconnected", std::string("Link Status|") + list_row_value(TAB_SYSTEM, 1));
}

TEST_F(ShellTest, VideoTab)
{
    struct {
        int files;
        int32_t rows_shown;
    } cases[] = {{0, 0}, {1, 1}, {5, 4}, {600, 4}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.files);
        videos_clear();
        videos_make(c.files);
        TearDown();
        build();
        keys({LV_KEY_DOWN, LV_KEY_DOWN});
        ASSERT_EQ(TAB_VIDEO, nav_get()->main);
        lv_obj_t *empty = lv_test_find_by_text(list_obj(), "No video files");
        EXPECT_EQ(c.files == 0, shown(empty));
        EXPECT_EQ(c.rows_shown, (int32_t)rows().size());
        nav_handle_key(LV_KEY_ENTER);
        if (c.files == 0) {
            EXPECT_EQ(MAIN_MENU, nav_get()->state);
            continue;
        }
        EXPECT_EQ(SUB_MENU, nav_get()->state);
        EXPECT_EQ(std::string(video_name(0)) + "|", rows()[0]);
        nav_handle_key(LV_KEY_UP); // wraps to the last video
        int32_t last = video_count() - 1;
        EXPECT_EQ(last, nav_get()->sub);
        EXPECT_EQ(std::string(video_name(last)) + "|", rows()[highlighted_slot()]);
        EXPECT_EQ(c.files > 4 ? "UU" : "", chevrons());
    }
    EXPECT_EQ(512, video_count());
}

// Texts drawn in the list's area at the next refresh.
static std::vector<std::string> list_drawn_texts()
{
    lv_area_t list_area;
    lv_obj_update_layout(lv_scr_act());
    lv_obj_get_coords(list_obj(), &list_area);
    lv_test_draw_records_clear();
    lv_test_draw_record(true);
    lv_obj_invalidate(lv_scr_act());
    lv_refr_now(nullptr);
    lv_test_draw_record(false);
    std::vector<std::string> out;
    for (const lv_test_draw_rec_t &r : lv_test_draw_records())
        if (r.kind == "label" && r.area.x1 >= list_area.x1 && r.area.x2 <= list_area.x2)
            out.push_back(r.text);
    return out;
}

// The empty Video tab after the wearer picks another language on the Language page: the
// label shows the new language's text in its font.
TEST_F(ShellTest, EmptyVideoLabelFollowsALanguageChange)
{
    build();
    keys({LV_KEY_DOWN, LV_KEY_DOWN});
    ASSERT_EQ(TAB_VIDEO, nav_get()->main);
    EXPECT_EQ(std::vector<std::string>{"No video files"}, list_drawn_texts());
    struct {
        int32_t lang;
        const char *text;
    } picks[] = {{LANG_DE, "Keine Videodateien"}, {LANG_ZH_CN, "无视频文件"}, {LANG_EN, "No video files"}};
    for (const auto &pick : picks) {
        SCOPED_TRACE(pick.text);
        keys({LV_KEY_DOWN}); // System tab, then its Language page
        const menu_page_t *page = page_language_get();
        lv_obj_t *root = page->create(lv_scr_act());
        for (int32_t i = lang_get(); i != pick.lang; i += i < pick.lang ? 1 : -1)
            page->on_key(i < pick.lang ? LV_KEY_DOWN : LV_KEY_UP);
        page->on_key(LV_KEY_ENTER);
        page->destroy();
        lv_obj_del(root);
        ASSERT_EQ(pick.lang, lang_get());
        keys({LV_KEY_ESC, LV_KEY_UP}); // the page closed into the System list
        ASSERT_EQ(TAB_VIDEO, nav_get()->main);
        EXPECT_EQ(std::vector<std::string>{pick.text}, list_drawn_texts());
        lv_obj_t *empty = lv_test_find_by_text(list_obj(), pick.text);
        ASSERT_TRUE(shown(empty));
        EXPECT_EQ(fonts_slots().font_medium, lv_obj_get_style_text_font(empty, LV_PART_MAIN));
    }
}

// Every tab name in every language, with each tab selected (its left border narrows the
// room): whole, or ending in dots inside its tab, never cut at the tab bar's edge.
TEST_F(ShellTest, TabNamesAreWholeInEveryLanguage)
{
    build();
    for (int32_t lang = 0; lang < LANG_COUNT; lang++) {
        SCOPED_TRACE(lang_name(lang));
        lang_set(lang);
        app_rebuild_texts();
        for (int32_t sel = 0; sel < TAB_COUNT; sel++) {
            go(MAIN_MENU, sel, 0);
            for (int32_t t = 0; t < TAB_COUNT; t++) {
                lv_obj_t *item = lv_obj_get_child(tab_bar_obj(), t);
                EXPECT_EQ("", label_fault(lv_obj_get_child(item, 1), item, tab_name(t))) << "tab " << sel;
            }
        }
    }
}

TEST_F(ShellTest, VideoListFollowsDeletion)
{
    videos_make(2);
    build();
    go(SUB_MENU, TAB_VIDEO, 1);
    ASSERT_EQ(0, video_delete(1));
    menu_refresh();
    EXPECT_EQ(0, nav_get()->sub);
    EXPECT_EQ(1u, rows().size());
    ASSERT_EQ(0, video_delete(0));
    menu_refresh();
    EXPECT_EQ(0u, rows().size());
    EXPECT_TRUE(shown(lv_test_find_by_text(list_obj(), "No video files")));
}

TEST_F(ShellTest, ThumbnailsFollowTheVideoTab)
{
    videos_make(2);
    ASSERT_EQ(0, tk_sh("mkdir -p " THUMB_DIR));
    build();
    std::string key = thumb_key(video_name(0));
    ASSERT_EQ(0, tk_write_file(thumb_cache_path(key), std::string(THUMB_BYTES, '\x40')));
    go(MAIN_MENU, TAB_VIDEO, 0);
    EXPECT_TRUE(thumb_worker_running());
    EXPECT_TRUE(thumb_display_timer_exists());
    lv_obj_t *thumb0 = lv_obj_get_child(lv_obj_get_child(list_obj(), 0), 2);
    thumb_display_pass(); // what the 500 ms timer does, without drawing the frame
    EXPECT_TRUE(shown(thumb0));
    EXPECT_EQ(256 * 142 / 144, lv_img_get_zoom(thumb0)); // a 142-pixel row
    go(MAIN_MENU, TAB_SYSTEM, 0);
    EXPECT_FALSE(thumb_worker_running());
    EXPECT_FALSE(thumb_display_timer_exists());
    EXPECT_FALSE(shown(thumb0));
    ASSERT_EQ(0, tk_sh("rm -rf " THUMB_DIR));
}

TEST_F(ShellTest, ScreenshotsOfEachTab)
{
    videos_make(6);
    lv_test_frame_capture(true);
    build();
    const char *names[] = {"vtx", "record", "video", "system"};
    for (int32_t t = 0; t < TAB_COUNT; t++) {
        go(SUB_MENU, t, 1);
        lv_test_run(100);
        lv_obj_invalidate(lv_scr_act());
        lv_refr_now(nullptr);
        std::string path = std::string("/board/menu_shell_") + names[t] + ".png";
        EXPECT_EQ(0, lv_test_screenshot_png(path.c_str())) << path;
    }
    lv_test_frame_capture(false);
}
