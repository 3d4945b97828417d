// Wallpaper pages on the simulated card: the scan's choice and order, the loading ticks,
// the four-row window with its chevrons, the import to /userdata (PNG and JPEG) shown on
// the wallpaper layer, the Wallpaper page's choices, its chaining to the Pick-from-SD and
// display pages, and the refusals (wrong size, broken or undecodable pictures, names the
// settings file cannot hold, a failed copy).
#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "backgrounds.h"
#include "lv_test.h"
#include "nav.h"
#include "page_wallpaper.h"
#include "pages.h"
#include "page_bench.h"
#include "picture_files.h"
#include "testkit.h"

#define SD "/mnt/sdcard"

// Picture files of each kind, made once: solid colours, so their pixels are known.
static const std::vector<uint8_t> &picture(const char *kind)
{
    static std::map<std::string, std::vector<uint8_t>> made;
    std::vector<uint8_t> &bytes = made[kind];
    if (!bytes.empty())
        return bytes;
    std::string k = kind, tmp = "/tmp/p5_picture";
    int w = k == "tall" ? 1920 : k == "small" ? 1280 : 1920, h = k == "tall" ? 1081 : k == "small" ? 720 : 1080;
    std::vector<uint8_t> rgb((size_t)w * h * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = k == "jpeg" ? 200 : 10;
        rgb[i + 1] = k == "jpeg" ? 30 : 180;
        rgb[i + 2] = 40;
    }
    // The jpeg kind's colour in CMYK as an Adobe file stores it (inverted): 200, 30, 40 is
    // 255, 38, 51 scaled by 200 / 255.
    std::vector<uint8_t> cmyk;
    for (size_t i = 0; k == "cmyk" && i < (size_t)w * h; i++)
        cmyk.insert(cmyk.end(), {255, 38, 51, 200});
    if (k == "jpeg")
        picture_write_jpeg(tmp, w, h, rgb);
    else if (k == "cmyk")
        picture_write_jpeg(tmp, w, h, cmyk, 4);
    else
        picture_write_png(tmp, w, h, 2 /* RGB */, 8, rgb);
    bytes = picture_read(tmp);
    if (k == "truncated") // header intact, pixel data cut short
        bytes.resize(bytes.size() / 2);
    unlink(tmp.c_str());
    return bytes;
}

static void put(const std::string &name, const char *kind)
{
    std::string path = SD "/" + name;
    tk_sh("mkdir -p \"$(dirname '" + path + "')\"");
    picture_write(path, picture(kind));
}

static bool shown(const char *text)
{
    lv_obj_t *label = lv_test_find_by_text(page_bench_container(), text);
    for (lv_obj_t *o = label; o; o = lv_obj_get_parent(o))
        if (lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN))
            return false;
    return label != nullptr;
}

// The display names in the visible rows of the Pick-from-SD page, in order.
static std::vector<std::string> visible_names(const wallpaper_list_t &all)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < all.count; i++)
        if (shown(all.entries[i].display_name))
            names.push_back(all.entries[i].display_name);
    return names;
}

// The first image inside the row showing text, visible or not.
static lv_obj_t *row_image(const char *text)
{
    lv_obj_t *row = page_bench_row(text);
    for (uint32_t i = 0; row && i < lv_obj_get_child_cnt(row); i++)
        if (lv_obj_check_type(lv_obj_get_child(row, (int32_t)i), &lv_img_class))
            return lv_obj_get_child(row, (int32_t)i);
    return nullptr;
}

class PageWallpaper : public ::testing::Test {
protected:
    static pid_t card;
    static void SetUpTestSuite()
    {
        card = tk_start({"sd_sim"});
        ASSERT_TRUE(tk_wait_path("/board/.frame/sd.sock"));
    }
    static void TearDownTestSuite()
    {
        tk_stop(card);
        page_bench_stop(); // ends the display, whose image cache holds decoded pictures
    }
    void SetUp() override
    {
        page_bench_screen_start();
        bg_create_wallpaper_only(lv_scr_act()); // once per program: the layer lives with the screen
        tk_sh("rm -rf /userdata/custom_bg.*");
        ASSERT_EQ(tk_board("sd insert").rfind("OK", 0), 0u);
        ASSERT_EQ(tk_sh("mount -t vfat /dev/mmcblk1p1 " SD), 0);
    }
    void TearDown() override
    {
        page_bench_screen_stop();
        settings_get_mutable()->wallpaper_custom = false;
        tk_sh("umount " SD " 2>/dev/null");
        tk_board("sd remove");
    }
    // Opens the Pick-from-SD page and runs its load timer: the scan, one tick per picture
    // and the last tick that shows the list (or the message).
    void open_pick(int pictures)
    {
        page_bench_open(page_wallpaper_import_get());
        for (int tick = 0; tick < pictures + 3; tick++)
            page_bench_run(16);
    }
};
pid_t PageWallpaper::card;

TEST_F(PageWallpaper, ScanKeepsTheRightSizeAtTwoLevelsInNameOrder)
{
    put("B.png", "png");
    put("a/c.jpg", "jpeg");
    put("a/D.JPEG", "jpeg");
    put("tall.png", "tall");
    put("small.jpg", "small");
    put(".x.png", "png");
    put("a/.y.png", "png");
    put("a/b/deep.png", "png");
    put("notes.txt", "png");
    tk_write_file(SD "/broken.png", "not a picture at all");
    put("say \"hi\".png", "png");
    put("back\\slash.png", "png");
    put("tab\there.png", "png");
    put("a/" + std::string(94, 'n') + ".png", "png"); // "a/" + 98 characters: no room in the name field
    static wallpaper_list_t list;
    testing::internal::CaptureStdout();
    wallpaper_scan(&list);
    std::string log = testing::internal::GetCapturedStdout();
    ASSERT_EQ(list.count, 3) << log;
    EXPECT_STREQ(list.entries[0].display_name, "a/c.jpg");
    EXPECT_STREQ(list.entries[0].path, SD "/a/c.jpg");
    EXPECT_STREQ(list.entries[1].display_name, "a/D.JPEG");
    EXPECT_STREQ(list.entries[2].display_name, "B.png");
    EXPECT_STREQ(list.entries[2].path, SD "/B.png");
    for (const char *line : {"[WALLPAPER] accept B.png\n", "[WALLPAPER] accept a/c.jpg\n",
                             "[WALLPAPER] reject " SD "/tall.png (1920x1081 != 1920x1080)\n",
                             "[WALLPAPER] reject " SD "/small.jpg (1280x720 != 1920x1080)\n",
                             "[WALLPAPER] header parse failed: " SD "/broken.png\n",
                             "[WALLPAPER] skip " SD "/say \"hi\".png: name not storable in the settings\n",
                             "[WALLPAPER] skip " SD "/back\\slash.png: name not storable in the settings\n",
                             "[WALLPAPER] 3 valid 1920x1080 wallpaper(s) on SD\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    EXPECT_NE(log.find("name too long"), std::string::npos) << log;
    EXPECT_EQ(log.find("deep.png"), std::string::npos) << log;
    EXPECT_EQ(log.find(".x.png"), std::string::npos) << log;
}

TEST_F(PageWallpaper, ScanStopsAtSixtyFourPictures)
{
    for (int i = 0; i < 65; i++)
        put("p" + std::to_string(100 + i) + ".png", "png");
    static wallpaper_list_t list;
    testing::internal::CaptureStdout();
    wallpaper_scan(&list);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(list.count, 64);
    EXPECT_NE(log.find("[WALLPAPER] 64 valid 1920x1080 wallpaper(s) on SD\n"), std::string::npos);
}

// One thumbnail per 16 ms tick under its counter; then the list, where a picture that
// cannot be decoded keeps its placeholder and cannot be applied.
TEST_F(PageWallpaper, LoadingCountsThumbnailsThenListsThem)
{
    put("a.png", "png");
    put("b.png", "truncated");
    page_bench_open(page_wallpaper_import_get());
    EXPECT_TRUE(shown("Loading"));
    page_bench_run(16);
    EXPECT_TRUE(shown("Loading (1/2)")) << lv_test_dump_tree(page_bench_container());
    page_bench_run(16);
    EXPECT_TRUE(shown("Loading (2/2)"));
    page_bench_run(16);
    EXPECT_TRUE(shown("a.png"));
    EXPECT_TRUE(shown("b.png"));
    EXPECT_TRUE(page_bench_row_selected(page_bench_row("a.png")));
    lv_obj_t *thumb = row_image("a.png");
    ASSERT_NE(thumb, nullptr);
    EXPECT_FALSE(lv_obj_has_flag(thumb, LV_OBJ_FLAG_HIDDEN));
    const lv_img_dsc_t *dsc = (const lv_img_dsc_t *)lv_img_get_src(thumb);
    EXPECT_EQ(dsc->header.w, 178u);
    EXPECT_EQ(dsc->header.h, 100u);
    EXPECT_TRUE(lv_obj_has_flag(row_image("b.png"), LV_OBJ_FLAG_HIDDEN));
    lv_obj_t *dots = lv_test_find_by_text(page_bench_row("b.png"), "...");
    ASSERT_NE(dots, nullptr);
    EXPECT_FALSE(lv_obj_has_flag(lv_obj_get_parent(dots), LV_OBJ_FLAG_HIDDEN));
    EXPECT_TRUE(lv_obj_has_flag(lv_obj_get_parent(lv_test_find_by_text(page_bench_row("a.png"), "...")), LV_OBJ_FLAG_HIDDEN));
    EXPECT_EQ(page_bench_visible_lines(), 0);

    page_bench_log();
    page_bench_keys("DE");
    EXPECT_TRUE(shown("Wallpaper failed"));
    EXPECT_NE(page_bench_log().find("[WALLPAPER] " SD "/b.png cannot be decoded, not applied\n"), std::string::npos);
    EXPECT_FALSE(custom_bg_exists());
    page_bench_keys("DUE"); // only ESC leaves
    EXPECT_EQ(nav_get()->current_page, page_wallpaper_import_get());
    page_bench_keys("X");
    EXPECT_EQ(nav_get()->current_page, page_wallpaper_get());
}

// Six entries: the window follows the selection four rows at a time; the chevrons
// follow the selection, not the window.
TEST_F(PageWallpaper, WindowAndChevronsFollowTheSelection)
{
    for (int i = 1; i <= 6; i++)
        put("e" + std::to_string(i) + ".png", "png");
    open_pick(6);
    static wallpaper_list_t list;
    testing::internal::CaptureStdout();
    wallpaper_scan(&list);
    testing::internal::GetCapturedStdout();
    using names = std::vector<std::string>;
    EXPECT_EQ(visible_names(list), (names{"e1.png", "e2.png", "e3.png", "e4.png"}));
    EXPECT_EQ(page_bench_visible_lines(), 2); // downward only
    struct {
        const char *keys;
        names rows;
        int lines;
        const char *selected;
    } steps[] = {
        {"DDD", {"e1.png", "e2.png", "e3.png", "e4.png"}, 2, "e4.png"},
        {"D", {"e2.png", "e3.png", "e4.png", "e5.png"}, 4, "e5.png"},
        {"D", {"e3.png", "e4.png", "e5.png", "e6.png"}, 2, "e6.png"},
        {"D", {"e3.png", "e4.png", "e5.png", "e6.png"}, 2, "e6.png"},
        {"UUU", {"e3.png", "e4.png", "e5.png", "e6.png"}, 2, "e3.png"},
        {"D", {"e3.png", "e4.png", "e5.png", "e6.png"}, 2, "e4.png"},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.keys);
        page_bench_keys(s.keys);
        EXPECT_EQ(visible_names(list), s.rows);
        EXPECT_EQ(page_bench_visible_lines(), s.lines);
        EXPECT_TRUE(page_bench_row_selected(page_bench_row(s.selected)));
    }
}

// The chosen picture goes to /userdata under its own extension, the other custom
// pictures go, the settings remember it and the wallpaper layer shows its pixels; 800 ms
// later the Wallpaper page is back with "Current" on "Custom".
TEST_F(PageWallpaper, ImportCopiesSavesShowsAndReturns)
{
    struct {
        const char *name, *kind, *target;
        std::vector<const char *> stale; // custom pictures there before
        uint8_t b, g, r;                 // the picture's colour
    } cases[] = {
        {"x.JPEG", "jpeg", "/userdata/custom_bg.jpeg", {"/userdata/custom_bg.png", "/userdata/custom_bg.jpg"}, 40, 30, 200},
        {"dir/pic.png", "png", "/userdata/custom_bg.png", {"/userdata/custom_bg.jpeg"}, 40, 180, 10},
        {"print.jpg", "cmyk", "/userdata/custom_bg.jpg", {"/userdata/custom_bg.png"}, 40, 30, 200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tk_sh("rm -rf " SD "/* /userdata/custom_bg.*");
        put(c.name, c.kind);
        for (const char *s : c.stale)
            tk_write_file(s, "old");
        open_pick(1);
        ASSERT_TRUE(shown(c.name)) << lv_test_dump_tree(page_bench_container());
        page_bench_keys("E");
        EXPECT_TRUE(shown("Wallpaper applied"));
        std::string log = page_bench_log();
        EXPECT_NE(log.find(std::string("[WALLPAPER] copied to ") + c.target + "\n"), std::string::npos) << log;
        for (const char *s : c.stale) {
            EXPECT_NE(log.find(std::string("[WALLPAPER] removed stale ") + s + "\n"), std::string::npos) << log;
            EXPECT_NE(access(s, F_OK), 0) << s;
        }
        EXPECT_TRUE(picture_read(c.target) == picture(c.kind));
        EXPECT_NE(access((std::string(c.target) + ".tmp").c_str(), F_OK), 0);
        menu_settings_t saved;
        ASSERT_TRUE(page_bench_saved(&saved));
        EXPECT_TRUE(saved.wallpaper_custom);
        EXPECT_STREQ(saved.wallpaper_filename, c.name);

        const lv_img_dsc_t *shown_dsc = (const lv_img_dsc_t *)lv_img_get_src(bg_wallpaper_layer());
        ASSERT_EQ(lv_img_src_get_type(shown_dsc), LV_IMG_SRC_VARIABLE);
        EXPECT_EQ(shown_dsc->header.w, 1920u);
        EXPECT_EQ(shown_dsc->header.h, 1080u);
        const uint8_t *px = shown_dsc->data + (540 * 1920 + 960) * 4;
        EXPECT_NEAR(px[0], c.b, 4);
        EXPECT_NEAR(px[1], c.g, 4);
        EXPECT_NEAR(px[2], c.r, 4);

        page_bench_run(795);
        EXPECT_EQ(nav_get()->current_page, page_wallpaper_import_get());
        page_bench_run(5);
        EXPECT_EQ(nav_get()->current_page, page_wallpaper_get());
        lv_obj_t *marker = lv_test_find_by_text(page_bench_row("Custom"), "Current");
        EXPECT_NE(marker, nullptr);
        EXPECT_FALSE(lv_obj_has_flag(row_image("Custom"), LV_OBJ_FLAG_HIDDEN));
        nav_close_page();
        page_bench_container_clean();
    }
}

// Default and Custom switch the layer between the installed and the kept picture; the
// kept picture stays on disk; ESC hands back to the display page.
TEST_F(PageWallpaper, DefaultAndCustomSwitchTheLayerAndEscReturnsToDisplay)
{
    page_bench_open(page_wallpaper_get());
    EXPECT_TRUE(page_bench_row_selected(page_bench_row("Default")));
    EXPECT_NE(lv_test_find_by_text(page_bench_row("Default"), "Current"), nullptr);
    EXPECT_TRUE(lv_obj_has_flag(row_image("Custom"), LV_OBJ_FLAG_HIDDEN));
    page_bench_keys("DE"); // no custom picture yet: Custom opens the picker
    EXPECT_EQ(nav_get()->current_page, page_wallpaper_import_get());
    page_bench_keys("X");
    ASSERT_EQ(nav_get()->current_page, page_wallpaper_get());
    page_bench_keys("X");
    EXPECT_EQ(nav_get()->current_page, page_display_get());
    nav_close_page();
    page_bench_container_clean();

    picture_write("/userdata/custom_bg.png", picture("png"));
    page_bench_open(page_wallpaper_get());
    EXPECT_FALSE(lv_obj_has_flag(row_image("Custom"), LV_OBJ_FLAG_HIDDEN)); // previewed though not in use
    EXPECT_NE(lv_test_find_by_text(page_bench_row("Default"), "Current"), nullptr);
    page_bench_keys("UDDDDE"); // stops at the ends; Pick from SD
    EXPECT_EQ(nav_get()->current_page, page_wallpaper_import_get());
    page_bench_keys("X");
    page_bench_keys("DE");
    menu_settings_t saved;
    ASSERT_TRUE(page_bench_saved(&saved));
    EXPECT_TRUE(saved.wallpaper_custom);
    EXPECT_NE(lv_test_find_by_text(page_bench_row("Custom"), "Current"), nullptr);
    EXPECT_EQ(lv_img_src_get_type(lv_img_get_src(bg_wallpaper_layer())), LV_IMG_SRC_VARIABLE);
    page_bench_keys("E"); // Custom in use: nothing
    page_bench_keys("UE");
    ASSERT_TRUE(page_bench_saved(&saved));
    EXPECT_FALSE(saved.wallpaper_custom);
    EXPECT_NE(lv_test_find_by_text(page_bench_row("Default"), "Current"), nullptr);
    EXPECT_EQ(lv_img_src_get_type(lv_img_get_src(bg_wallpaper_layer())), LV_IMG_SRC_FILE);
    EXPECT_TRUE(custom_bg_exists());
}

TEST_F(PageWallpaper, NothingOnTheCardOrAFailedCopyChangesNothing)
{
    open_pick(0);
    EXPECT_TRUE(shown("No 1920x1080 PNG/JPG on SD card"));
    page_bench_keys("E");
    EXPECT_EQ(nav_get()->current_page, page_wallpaper_get());
    nav_close_page();
    page_bench_container_clean();

    // No card folder at all.
    ASSERT_EQ(tk_sh("umount " SD " && mv " SD " " SD ".away"), 0);
    open_pick(0);
    tk_sh("mv " SD ".away " SD " && mount -t vfat /dev/mmcblk1p1 " SD);
    EXPECT_TRUE(shown("SD card not detected"));
    EXPECT_NE(page_bench_log().find("[WALLPAPER] opendir(" SD ") failed: No such file or directory\n"), std::string::npos);
    page_bench_keys("X");
    EXPECT_EQ(nav_get()->current_page, page_wallpaper_get());
    nav_close_page();
    page_bench_container_clean();

    // An earlier custom picture and a temporary name that cannot be opened.
    tk_write_file("/userdata/custom_bg.jpg", "earlier");
    ASSERT_EQ(tk_sh("mkdir -p /userdata/custom_bg.png.tmp"), 0);
    put("new.png", "png");
    open_pick(1);
    page_bench_log();
    page_bench_keys("E");
    EXPECT_TRUE(shown("Wallpaper failed"));
    EXPECT_NE(page_bench_log().find("[WALLPAPER] open(/userdata/custom_bg.png.tmp) failed: Is a directory\n"),
              std::string::npos);
    EXPECT_EQ(tk_read_file("/userdata/custom_bg.jpg"), "earlier");
    EXPECT_FALSE(settings_get()->wallpaper_custom);
    page_bench_run(2000);
    EXPECT_EQ(nav_get()->current_page, page_wallpaper_import_get());
    tk_sh("rm -rf /userdata/custom_bg.png.tmp");
}

// ESC while the thumbnails load returns at once; no tick of the closed page runs after.
TEST_F(PageWallpaper, EscWhileLoadingReturnsAtOnce)
{
    for (int i = 0; i < 5; i++)
        put("p" + std::to_string(i) + ".png", "png");
    page_bench_open(page_wallpaper_import_get());
    page_bench_run(16);
    page_bench_run(16);
    EXPECT_TRUE(shown("Loading (2/5)"));
    page_bench_keys("X");
    EXPECT_EQ(nav_get()->current_page, page_wallpaper_get());
    page_bench_log();
    page_bench_run(200);
    EXPECT_EQ(page_bench_log(), "");
}
