// Background layers on the simulated board: the installed wallpaper and border, the
// solid and drawn fall-backs, the custom wallpaper's file and its replacement, which a
// failed decode must leave intact; and a screenshot of both layers to look at.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "backgrounds.h"
#include "image_loader.h"
#include "menu_display.h"
#include "picture_files.h"
#include "settings.h"
#include "testkit.h"

#include <png.h>

#define WALLPAPER_1080 "P:/oem/usr/share/visor-menu-app/background_1920x1080.png"
#define BORDER "/oem/usr/share/visor-menu-app/border.png"

struct Backgrounds : testing::Test {
    void TearDown() override
    {
        menu_display_stop();
        bg_reset();
        for (const char *ext : {"png", "jpg", "jpeg"})
            unlink((std::string("/userdata/custom_bg.") + ext).c_str());
        settings_get_mutable()->wallpaper_custom = false;
    }
    // A w x h PNG of one colour as the custom wallpaper.
    static void custom_png(int w, int h, uint8_t r, uint8_t g, uint8_t b, const char *ext = "png")
    {
        std::vector<uint8_t> rgb;
        for (int i = 0; i < w * h; i++)
            rgb.insert(rgb.end(), {r, g, b});
        ASSERT_EQ(picture_write_png(std::string("/userdata/custom_bg.") + ext, w, h, PNG_COLOR_TYPE_RGB, 8, rgb), 0);
    }
    static const lv_img_dsc_t *layer1_dsc()
    {
        lv_obj_t *l1 = bg_wallpaper_layer();
        if (!l1 || !lv_obj_check_type(l1, &lv_img_class))
            return nullptr;
        const void *src = lv_img_get_src(l1);
        return lv_img_src_get_type(src) == LV_IMG_SRC_VARIABLE ? (const lv_img_dsc_t *)src : nullptr;
    }
};

TEST_F(Backgrounds, InstalledWallpaperAndBorderAtNativeSize)
{
    menu_display_start(1920, 1080);
    testing::internal::CaptureStdout();
    bg_create_wallpaper_only(lv_scr_act());
    lv_obj_t *l1 = bg_wallpaper_layer();
    bg_create_wallpaper_only(lv_scr_act()); // exists: nothing
    lv_obj_t *border = bg_create_layers(lv_scr_act());
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log, "[BG] Creating background-only (wallpaper mode)\n"
                   "[BG] Screen resolution: 1920x1080\n"
                   "[BG] Found asset: /oem/usr/share/visor-menu-app/background_1920x1080.png\n"
                   "[BG] Loading bundled background: " WALLPAPER_1080 "\n"
                   "[BG] Creating three-layer background system\n"
                   "[BG] Screen resolution: 1920x1080\n"
                   "[BG] Loading border (real size, centered): P:" BORDER "\n"
                   "[BG] Border image size: 1347x978\n"
                   "[BG] Background layers created\n");
    ASSERT_EQ(bg_wallpaper_layer(), l1);
    EXPECT_STREQ((const char *)lv_img_get_src(l1), WALLPAPER_1080);
    EXPECT_EQ(lv_obj_get_index(l1), 0u);
    EXPECT_FALSE(lv_obj_has_flag(l1, LV_OBJ_FLAG_CLICKABLE));
    EXPECT_FALSE(lv_obj_has_flag(l1, LV_OBJ_FLAG_SCROLLABLE));
    ASSERT_EQ(border, bg_border_layer());
    lv_obj_update_layout(border);
    EXPECT_EQ(lv_obj_get_width(border), 1347);
    EXPECT_EQ(lv_obj_get_height(border), 978);
    EXPECT_EQ(lv_obj_get_x(border), 1920 / 2 - 1347 / 2); // centred as LVGL centres
    EXPECT_EQ(lv_obj_get_y(border), 1080 / 2 - 978 / 2);
    EXPECT_FALSE(lv_obj_has_flag(border, LV_OBJ_FLAG_CLICKABLE));

    // The screenshot, next to the test binary, to look at.
    lv_test_frame_capture(true);
    lv_obj_invalidate(lv_scr_act());
    lv_refr_now(nullptr);
    char exe[PATH_MAX] = "";
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof(exe) - 1), 0);
    std::string shot = std::string(exe).substr(0, std::string(exe).rfind('/')) + "/menu_background_layers.png";
    EXPECT_EQ(lv_test_screenshot_png(shot.c_str()), 0) << shot;
    lv_color_t centre_line = lv_test_frame_px(960, 1080 / 2 - 978 / 2 + 6); // the border's top line over the sky
    EXPECT_GT(centre_line.ch.blue, 150);
    EXPECT_GT(centre_line.ch.green, 120);
    lv_test_frame_capture(false);
}

TEST_F(Backgrounds, FallbacksWithoutInstalledPictures)
{
    menu_display_start(1280, 720); // no wallpaper is installed for 1280x720
    ASSERT_EQ(rename(BORDER, BORDER ".away"), 0);
    testing::internal::CaptureStdout();
    lv_obj_t *border = bg_create_layers(lv_scr_act());
    std::string log = testing::internal::GetCapturedStdout();
    ASSERT_EQ(rename(BORDER ".away", BORDER), 0);
    EXPECT_NE(log.find("[BG] Not found: /oem/usr/share/visor-menu-app/background_1280x720.png\n"), std::string::npos);
    EXPECT_NE(log.find("[BG] WARNING: no matching background image for 1280x720, using solid fallback\n"),
              std::string::npos);
    EXPECT_NE(log.find("[BG] WARNING: border image not found: P:" BORDER ", using vector fallback\n"),
              std::string::npos);
    lv_obj_t *l1 = bg_wallpaper_layer();
    lv_obj_update_layout(l1);
    EXPECT_FALSE(lv_obj_check_type(l1, &lv_img_class));
    EXPECT_EQ(lv_obj_get_width(l1), 1280);
    EXPECT_EQ(lv_obj_get_height(l1), 720);
    EXPECT_EQ(lv_obj_get_style_bg_color(l1, LV_PART_MAIN).full, 0xFF1A1A2Eu);
    EXPECT_EQ(lv_obj_get_style_bg_opa(l1, LV_PART_MAIN), LV_OPA_COVER);
    EXPECT_EQ(lv_obj_get_width(border), 1280 * 70 / 100);
    EXPECT_EQ(lv_obj_get_height(border), 720 * 80 / 100);
    EXPECT_EQ(lv_obj_get_style_border_color(border, LV_PART_MAIN).full, 0xFF00CCFFu);
    EXPECT_EQ(lv_obj_get_style_border_opa(border, LV_PART_MAIN), 204);
    EXPECT_EQ(lv_obj_get_style_border_width(border, LV_PART_MAIN), 2);
    EXPECT_EQ(lv_obj_get_style_bg_opa(border, LV_PART_MAIN), LV_OPA_TRANSP);
}

TEST_F(Backgrounds, CustomFileByExtensionOrder)
{
    char path[128];
    EXPECT_EQ(custom_bg_find(path, sizeof(path)), 0);
    EXPECT_EQ(custom_bg_exists(), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(custom_bg_decode(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[BG] no custom wallpaper file on disk\n");
    tk_write_file("/userdata/custom_bg.jpeg", "x");
    EXPECT_EQ(custom_bg_find(path, sizeof(path)), 1);
    EXPECT_STREQ(path, "/userdata/custom_bg.jpeg");
    tk_write_file("/userdata/custom_bg.jpg", "x");
    EXPECT_EQ(custom_bg_find(path, sizeof(path)), 1);
    EXPECT_STREQ(path, "/userdata/custom_bg.jpg");
    tk_write_file("/userdata/custom_bg.png", "x");
    EXPECT_EQ(custom_bg_find(path, sizeof(path)), 1);
    EXPECT_STREQ(path, "/userdata/custom_bg.png");
    EXPECT_EQ(custom_bg_find(nullptr, 0), 1);
    menu_display_start(1920, 1080);
    testing::internal::CaptureStdout();
    EXPECT_EQ(custom_bg_decode(), -1); // "x" is no picture
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "[BG] thumbnail_load(/userdata/custom_bg.png) failed — falling back to bundled\n"),
              std::string::npos);
}

TEST_F(Backgrounds, CustomWallpaperReplacedOnlyAfterASuccessfulDecode)
{
    menu_display_start(320, 180);
    testing::internal::CaptureStdout();
    EXPECT_EQ(apply_custom(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[BG] apply_custom deferred (Layer 1 not created yet)\n");

    custom_png(64, 36, 200, 10, 10);
    settings_get_mutable()->wallpaper_custom = true;
    testing::internal::CaptureStdout();
    bg_create_wallpaper_only(lv_scr_act());
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[BG] Custom wallpaper decoded from /userdata/custom_bg.png to 320x180 (orig 64x36)\n"),
              std::string::npos)
        << log;
    const lv_img_dsc_t *dsc = layer1_dsc();
    ASSERT_NE(dsc, nullptr);
    EXPECT_EQ(dsc->header.w, 320u);
    EXPECT_EQ(dsc->data[2], 200); // red of the first pixel

    // A new picture replaces it.
    custom_png(32, 32, 10, 200, 10);
    uint32_t invalidations = lv_test_img_cache_invalidations();
    size_t objects = lv_test_obj_count();
    ASSERT_EQ(apply_custom(), 0);
    EXPECT_GT(lv_test_img_cache_invalidations(), invalidations);
    EXPECT_EQ(lv_test_obj_count(), objects); // layer 1 replaced, not added
    EXPECT_EQ(lv_obj_get_index(bg_wallpaper_layer()), 0u);
    dsc = layer1_dsc();
    ASSERT_NE(dsc, nullptr);
    EXPECT_EQ(dsc->data[1], 200); // green now
    lv_obj_invalidate(lv_scr_act());
    lv_refr_now(nullptr);

    // A picture that fails to decode leaves layer 1 and its pixels as they were.
    std::vector<uint8_t> png = picture_read("/userdata/custom_bg.png");
    png.resize(png.size() / 2);
    picture_write("/userdata/custom_bg.png", png);
    lv_obj_t *before = bg_wallpaper_layer();
    const uint8_t *pixels = dsc->data;
    EXPECT_EQ(apply_custom(), -1);
    EXPECT_EQ(bg_wallpaper_layer(), before);
    EXPECT_EQ(layer1_dsc(), dsc);
    EXPECT_EQ(dsc->data, pixels);
    EXPECT_EQ(pixels[1], 200);
    EXPECT_EQ(custom_bg_decode(), -1);
    EXPECT_EQ(dsc->data, pixels);
    lv_obj_invalidate(lv_scr_act());
    lv_refr_now(nullptr); // draws the held picture: no freed buffer on screen

    // Switched off: back to the installed picture (none for 320x180: the solid colour).
    settings_get_mutable()->wallpaper_custom = false;
    testing::internal::CaptureStdout();
    ASSERT_EQ(apply_custom(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[BG] Layer 1 restored to solid fallback\n");
    EXPECT_EQ(layer1_dsc(), nullptr);
    lv_refr_now(nullptr);
}

TEST_F(Backgrounds, CustomOffReturnsToTheInstalledWallpaper)
{
    menu_display_start(1920, 1080);
    custom_png(16, 9, 1, 2, 3, "jpeg"); // a PNG named .jpeg: the type comes from its bytes
    settings_get_mutable()->wallpaper_custom = true;
    bg_create_wallpaper_only(lv_scr_act());
    ASSERT_NE(layer1_dsc(), nullptr);
    settings_get_mutable()->wallpaper_custom = false;
    testing::internal::CaptureStdout();
    ASSERT_EQ(apply_custom(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[BG] Layer 1 restored to bundled " WALLPAPER_1080 "\n");
    EXPECT_STREQ((const char *)lv_img_get_src(bg_wallpaper_layer()), WALLPAPER_1080);
    EXPECT_EQ(lv_obj_get_index(bg_wallpaper_layer()), 0u);
}
