// Wallpaper mode on the panels after a visit to the menu: the installed picture and the
// wearer's own one are shown again where the menu was, once it is left.
#include "menu_program.h"
#include "panel_snapshot.h"
#include "picture_files.h"
#include "testkit.h"

#include <gtest/gtest.h>
#include <png.h>
#include <vector>

#define CUSTOM_COLOUR 0x3366CCL

TEST(WallpaperMode, ThePictureComesBackWhenTheMenuIsLeft)
{
    struct {
        const char *what;
        bool custom;
        const char *shot;
    } cases[] = {{"installed wallpaper", false, "/tmp/left_installed.png"},
                 {"custom wallpaper", true, "/tmp/left_custom.png"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        tk_sh("rm -f /userdata/custom_bg.* /userdata/visor_menu_settings.json");
        long want = png_pixel("/oem/usr/share/visor-menu-app/background_1920x1080.png", 960, 540);
        if (c.custom) {
            std::vector<uint8_t> rgb;
            for (int i = 0; i < 192 * 108; i++)
                rgb.insert(rgb.end(), {0x33, 0x66, 0xCC});
            ASSERT_EQ(picture_write_png("/userdata/custom_bg.png", 192, 108, PNG_COLOR_TYPE_RGB, 8, rgb), 0);
            ASSERT_EQ(tk_write_file("/userdata/visor_menu_settings.json", "{\n  \"wallpaper_custom\": true\n}\n"), 0);
            want = CUSTOM_COLOUR;
        }
        ASSERT_GE(want, 0);
        menu_program_t program;
        ASSERT_EQ(menu_program_start(&program), 0);
        size_t mark = menu_fifo_send("esc\n");
        EXPECT_TRUE(menu_log_wait("[MAIN] enter_wallpaper (from 1)", mark));
        EXPECT_TRUE(snapshot_wait(c.shot, 960, 540, want));
        EXPECT_TRUE(near_colour(png_pixel(c.shot, 1920 + 960, 540), want));
        menu_program_stop(&program);
    }
}
