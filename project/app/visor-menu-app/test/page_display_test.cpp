// Display page with the live vq_devctl: the brightness opens clamped, is edited in place in
// steps of 10 that reach the left backlight at once and are saved only when the daemon
// took them; the wallpaper row shows the kind and a custom picture's preview, decoded at
// every opening and released at every close; ENTER on it hands over to the wallpaper page,
// whose ESC brings this page back anew.
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fonts.h"
#include "label_check.h"
#include "lang.h"
#include "lv_test.h"
#include "nav.h"
#include "pages.h"
#include "page_bench.h"
#include "picture_files.h"
#include "testkit.h"

#define BACKLIGHT "/sys/class/backlight/backlight_left/brightness"
#define CUSTOM_PNG "/userdata/custom_bg.png"

class PageDisplay : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(0, page_bench_start()); }
    static void TearDownTestSuite() { page_bench_stop(); }
    void SetUp() override
    {
        unlink(CUSTOM_PNG);
        page_bench_screen_start();
    }
    void TearDown() override
    {
        page_bench_screen_stop();
        unlink(CUSTOM_PNG);
    }

    static std::string percent() { return label_text(page_bench_row("Brightness"), 1); }
    static int32_t bar_value()
    {
        lv_obj_t *bar = child_of(page_bench_row("Brightness"), &lv_bar_class);
        return bar ? lv_bar_get_value(bar) : -1;
    }
    // The edit marker: the one plain object in the brightness row.
    static lv_obj_t *marker() { return child_of(page_bench_row("Brightness"), &lv_obj_class); }
    static bool shown(lv_obj_t *obj) { return obj && !lv_obj_has_flag(obj, LV_OBJ_FLAG_HIDDEN); }

    static lv_obj_t *child_of(lv_obj_t *row, const lv_obj_class_t *cls)
    {
        for (uint32_t i = 0; row && i < lv_obj_get_child_cnt(row); i++) {
            lv_obj_t *child = lv_obj_get_child(row, (int32_t)i);
            if (lv_obj_check_type(child, cls))
                return child;
        }
        return nullptr;
    }
    // Images under root whose source is src.
    static int images_showing(lv_obj_t *root, const void *src)
    {
        int n = lv_obj_check_type(root, &lv_img_class) && lv_img_get_src(root) == src;
        for (uint32_t i = 0; i < lv_obj_get_child_cnt(root); i++)
            n += images_showing(lv_obj_get_child(root, (int32_t)i), src);
        return n;
    }
    // Text of the n-th label of row (0: the row's name).
    static std::string label_text(lv_obj_t *row, int n)
    {
        for (uint32_t i = 0; row && i < lv_obj_get_child_cnt(row); i++) {
            lv_obj_t *child = lv_obj_get_child(row, (int32_t)i);
            if (lv_obj_check_type(child, &lv_label_class) && n-- == 0)
                return lv_label_get_text(child);
        }
        return "";
    }
};

TEST_F(PageDisplay, BrightnessOpensClampedAndEachStepReachesTheBacklight)
{
    struct {
        int32_t stored;
        const char *opens;
        const char *keys;
        int32_t after;
        const char *hw; // the backlight's value after the keys
    } cases[] = {
        {5, "10%", "D", 10, "76"},     // below the range; DOWN at 10 sends 10 again
        {120, "100%", "U", 100, "255"}, // above it; UP at 100 sends 100 again
        {70, "70%", "DD", 50, "156"},
        {70, "70%", "LLR", 60, "175"}, // LEFT and RIGHT step too while editing
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_EQ(tk_write_file(BACKLIGHT, "0"), 0);
        unlink(PAGE_BENCH_SETTINGS);
        settings_get_mutable()->brightness = c.stored;
        page_bench_open(page_display_get());
        page_bench_log();
        EXPECT_EQ(percent(), c.opens);
        EXPECT_EQ(bar_value(), atoi(c.opens));
        EXPECT_TRUE(page_bench_row_selected(page_bench_row("Brightness")));
        EXPECT_FALSE(shown(marker()));

        page_bench_keys("E");
        EXPECT_EQ(page_bench_log(), "[NAV] display: lock brightness for editing\n");
        EXPECT_TRUE(shown(marker()));
        page_bench_keys(c.keys);
        EXPECT_EQ(percent(), std::to_string(c.after) + "%");
        EXPECT_EQ(bar_value(), c.after);
        EXPECT_EQ(tk_read_file(BACKLIGHT), c.hw);
        std::string log = page_bench_log();
        EXPECT_NE(log.find("[NAV] display: brightness=" + std::to_string(c.after) + "%\n"), std::string::npos) << log;
        menu_settings_t saved;
        ASSERT_TRUE(page_bench_saved(&saved));
        EXPECT_EQ(saved.brightness, c.after);

        // ESC while editing only unlocks; the second one leaves.
        page_bench_keys("X");
        EXPECT_EQ(page_bench_log(), "[NAV] display: unlock brightness\n");
        EXPECT_TRUE(page_bench_page_open());
        EXPECT_FALSE(shown(marker()));
        page_bench_keys("X");
        EXPECT_FALSE(page_bench_page_open());
        page_bench_container_clean();
    }
    EXPECT_TRUE(tk_wait_syslog("set_brightness: ui=100% hw=255"));
}

TEST_F(PageDisplay, BrowsingMovesBetweenTheTwoRowsOnly)
{
    settings_get_mutable()->brightness = 40;
    ASSERT_EQ(tk_write_file(BACKLIGHT, "0"), 0);
    page_bench_open(page_display_get());
    page_bench_log();
    page_bench_keys("RLU"); // nothing: browsing, and UP on the first row
    EXPECT_TRUE(page_bench_row_selected(page_bench_row("Brightness")));
    EXPECT_EQ(percent(), "40%");
    page_bench_keys("DDR");
    EXPECT_TRUE(page_bench_row_selected(page_bench_row("Wallpaper")));
    EXPECT_FALSE(page_bench_row_selected(page_bench_row("Brightness")));
    page_bench_keys("U");
    EXPECT_TRUE(page_bench_row_selected(page_bench_row("Brightness")));
    EXPECT_EQ(page_bench_log(), "");
    EXPECT_EQ(tk_read_file(BACKLIGHT), "0");
    menu_settings_t saved;
    EXPECT_FALSE(page_bench_saved(&saved));
    // Both rows keep the 1-pixel bottom border through the restyles.
    for (const char *row : {"Brightness", "Wallpaper"}) {
        EXPECT_EQ(lv_obj_get_style_border_width(page_bench_row(row), 0), 1) << row;
        EXPECT_EQ(lv_obj_get_style_border_side(page_bench_row(row), 0), LV_BORDER_SIDE_BOTTOM) << row;
    }
}

TEST_F(PageDisplay, RefusedBrightnessMovesTheBarButKeepsTheSettings)
{
    // A directory in place of the node: the daemon's write fails.
    ASSERT_EQ(unlink(BACKLIGHT), 0);
    ASSERT_EQ(mkdir(BACKLIGHT, 0755), 0);
    settings_get_mutable()->brightness = 50;
    page_bench_open(page_display_get());
    page_bench_keys("EU");
    EXPECT_EQ(percent(), "60%");
    EXPECT_EQ(bar_value(), 60);
    EXPECT_NE(page_bench_log().find("[NAV] display: brightness=60%\n"), std::string::npos);
    menu_settings_t saved;
    EXPECT_FALSE(page_bench_saved(&saved));
    EXPECT_EQ(settings_get()->brightness, 50);
    EXPECT_TRUE(tk_wait_syslog("write_sysfs open " BACKLIGHT));
    page_bench_keys("XX");
    page_bench_container_clean();
    ASSERT_EQ(rmdir(BACKLIGHT), 0);
    ASSERT_EQ(tk_write_file(BACKLIGHT, "70"), 0);

    page_bench_open(page_display_get());
    EXPECT_EQ(percent(), "50%");
}

TEST_F(PageDisplay, WallpaperRowShowsTheKindAndACustomPreview)
{
    const std::vector<uint8_t> red(4 * 4 * 3, 0), junk = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3};
    struct {
        const char *what;
        bool custom;
        int file; // 0 none, 1 a picture, 2 a file that does not decode
        const char *kind;
        bool preview;
    } cases[] = {
        {"default", false, 1, "Default", false},
        {"custom without a file", true, 0, "Default", false},
        {"custom", true, 1, "Custom", true},
        {"custom that does not decode", true, 2, "Custom", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        unlink(CUSTOM_PNG);
        if (c.file == 1) {
            std::vector<uint8_t> px = red;
            for (size_t i = 0; i < px.size(); i += 3)
                px[i] = 255;
            ASSERT_EQ(picture_write_png(CUSTOM_PNG, 4, 4, 2, 8, px), 0);
        } else if (c.file == 2) {
            picture_write(CUSTOM_PNG, junk);
        }
        settings_get_mutable()->wallpaper_custom = c.custom;
        uint32_t drops = lv_test_img_cache_invalidations();
        page_bench_open(page_display_get());
        lv_obj_t *row = page_bench_row("Wallpaper");
        EXPECT_EQ(label_text(row, 1), c.kind);
        lv_obj_t *img = child_of(row, &lv_img_class);
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(shown(img), c.preview);
        if (c.preview) {
            auto *dsc = (const lv_img_dsc_t *)lv_img_get_src(img);
            ASSERT_NE(dsc, nullptr);
            EXPECT_EQ(dsc->header.w, 267u);
            EXPECT_EQ(dsc->header.h, 150u);
            EXPECT_EQ(lv_obj_get_width(img), 267);
            EXPECT_EQ(lv_obj_get_height(img), 150);
            const uint8_t bgra[4] = {0, 0, 255, 255};
            EXPECT_EQ(memcmp(dsc->data, bgra, 4), 0);
            EXPECT_EQ(lv_test_img_cache_invalidations(), drops + 1);
        }
        page_bench_keys("X");
        page_bench_container_clean();
        // The close drops the preview from the image cache again.
        EXPECT_EQ(lv_test_img_cache_invalidations(), drops + (c.preview ? 2 : 0));
    }

    // Each opening decodes the file anew: a changed picture shows at the next one.
    std::vector<uint8_t> blue(4 * 4 * 3, 0);
    for (size_t i = 2; i < blue.size(); i += 3)
        blue[i] = 255;
    ASSERT_EQ(picture_write_png(CUSTOM_PNG, 4, 4, 2, 8, blue), 0);
    settings_get_mutable()->wallpaper_custom = true;
    page_bench_open(page_display_get());
    auto *dsc = (const lv_img_dsc_t *)lv_img_get_src(child_of(page_bench_row("Wallpaper"), &lv_img_class));
    ASSERT_NE(dsc, nullptr);
    const uint8_t bgra[4] = {255, 0, 0, 255};
    EXPECT_EQ(memcmp(dsc->data, bgra, 4), 0);
}

TEST_F(PageDisplay, WallpaperRowHandsOverToTheWallpaperPage)
{
    std::vector<uint8_t> px(4 * 4 * 3, 200);
    ASSERT_EQ(picture_write_png(CUSTOM_PNG, 4, 4, 2, 8, px), 0);
    settings_get_mutable()->wallpaper_custom = true;
    page_bench_open(page_display_get());
    page_bench_log();
    const void *preview = lv_img_get_src(child_of(page_bench_row("Wallpaper"), &lv_img_class));
    ASSERT_NE(preview, nullptr);
    uint32_t drops = lv_test_img_cache_invalidations();
    page_bench_keys("DE");
    std::string log = page_bench_log();
    size_t open = log.find("[NAV] display: open wallpaper page\n");
    size_t close = log.find("[NAV] CLOSE_PAGE -> state=SUB_MENU");
    size_t reopen = log.find("[NAV] OPEN_PAGE -> state=PAGE");
    EXPECT_NE(open, std::string::npos) << log;
    EXPECT_LT(open, close);
    EXPECT_NE(reopen, std::string::npos);
    EXPECT_LT(close, reopen);
    EXPECT_EQ(nav_get()->current_page, page_wallpaper_get());
    EXPECT_EQ(nav_get()->state, PAGE);
    // The display page's objects went before the wallpaper page was built in the same
    // container, and its preview was released on the way.
    EXPECT_EQ(lv_test_find_by_text(page_bench_container(), "Brightness"), nullptr);
    EXPECT_NE(lv_test_find_by_text(page_bench_container(), "Pick from SD"), nullptr);
    EXPECT_EQ(images_showing(page_bench_container(), preview), 0);
    EXPECT_GE(lv_test_img_cache_invalidations(), drops + 1);

    // The wallpaper page's ESC chains back: this page anew, on its first row, with the
    // brightness read from the settings again.
    settings_get_mutable()->brightness = 30;
    page_bench_keys("X");
    EXPECT_EQ(nav_get()->current_page, page_display_get());
    EXPECT_TRUE(page_bench_row_selected(page_bench_row("Brightness")));
    EXPECT_FALSE(page_bench_row_selected(page_bench_row("Wallpaper")));
    EXPECT_EQ(percent(), "30%");
    EXPECT_FALSE(shown(marker()));
    EXPECT_EQ(lv_test_find_by_text(page_bench_container(), "Pick from SD"), nullptr);
}

// In each language at the three panel sizes, with the default and with a custom wallpaper:
// the row names, the percentage and the wallpaper's kind show whole inside their rows, in a
// smaller font slot where needed (dots only where even font_caption is too wide; Chinese,
// Japanese and Korean on one line, the others wrapped between words at most), the two row
// names in one font, and no two texts, and no text and the bar or the preview, overlap.
TEST_F(PageDisplay, TextsAreWholeInEveryLanguage)
{
    std::vector<uint8_t> px(4 * 4 * 3, 200);
    ASSERT_EQ(picture_write_png(CUSTOM_PNG, 4, 4, 2, 8, px), 0);
    settings_get_mutable()->brightness = 100;
    const lv_coord_t sizes[3][2] = {{1920, 1080}, {1600, 900}, {1280, 720}};
    for (const auto &size : sizes) {
        page_bench_screen_stop();
        page_bench_screen_start(size[0], size[1]);
        settings_get_mutable()->brightness = 100;
        for (int32_t lang = 0; lang < LANG_COUNT; lang++) {
            for (bool custom : {false, true}) {
                SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]) + " " + lang_name(lang) +
                             (custom ? " custom" : " default"));
                bool one_line = !lang_is_latin(lang);
                page_bench_language(lang);
                const lv_font_t *small = fonts_slots().font_caption;
                settings_get_mutable()->wallpaper_custom = custom;
                lv_obj_t *panel = page_bench_open(page_display_get());
                lv_obj_t *list = lv_obj_get_child(panel, 0);
                const int texts[3] = {83, 84, 86}; // Display, Brightness, Wallpaper
                for (int32_t row = 0; row < 3; row++) {
                    lv_obj_t *r = lv_obj_get_child(list, row);
                    EXPECT_EQ("", label_whole_fault(lv_obj_get_child(r, 0), r, lang_text(texts[row]), one_line, small));
                }
                lv_obj_t *brightness = lv_obj_get_child(list, 1), *wallpaper = lv_obj_get_child(list, 2);
                EXPECT_EQ(lv_obj_get_style_text_font(lv_obj_get_child(brightness, 0), LV_PART_MAIN),
                          lv_obj_get_style_text_font(lv_obj_get_child(wallpaper, 0), LV_PART_MAIN));
                for (uint32_t i = 1; i < lv_obj_get_child_cnt(brightness); i++) {
                    lv_obj_t *o = lv_obj_get_child(brightness, (int32_t)i);
                    if (lv_obj_check_type(o, &lv_label_class)) {
                        EXPECT_EQ("", label_whole_fault(o, brightness, "100%", true, small));
                    }
                }
                for (uint32_t i = 1; i < lv_obj_get_child_cnt(wallpaper); i++) {
                    lv_obj_t *o = lv_obj_get_child(wallpaper, (int32_t)i);
                    if (lv_obj_check_type(o, &lv_label_class)) {
                        EXPECT_EQ("", label_whole_fault(o, wallpaper, lang_text(custom ? 88 : 87), one_line, small));
                    }
                }
                EXPECT_TRUE(shown(child_of(wallpaper, &lv_img_class)) == custom);
                EXPECT_EQ("", overlap_fault(panel));
                page_bench_keys("X");
                page_bench_container_clean();
            }
        }
    }
    page_bench_screen_stop();
    page_bench_screen_start();
}
