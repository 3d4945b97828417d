// An LVGL screen drawn through the display port reaches the simulated panels: the
// snapshot shows it on both panels, with the OSD framebuffer overlaid, split for 3D,
// and replaced by the live feed when the FPGA switches to it.
#include "disp_port.h"
#include "panel_shot.h"
#include "port_test_screen.h"
#include "testkit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

TEST(PanelSnapshot, PortFramesReachThePanels)
{
    // A portrait panel: the port shows a landscape 800 x 480 screen on it.
    ASSERT_EQ(tk_write_file("/sys/class/drm/card0-DSI-1/modes", "480x800\n"), 0);
    pid_t panel = tk_start({"panel_sim"}, "/var/log/panel_sim.out");
    ASSERT_GT(panel, 0);
    ASSERT_TRUE(tk_wait_path("/board/.frame/snapshot.sock"));

    lv_init();
    ASSERT_EQ(lv_port_disp_init(0), 0);
    lv_obj_set_style_bg_color(lv_scr_act(), lv_color_hex(0x000000), 0);
    lv_obj_set_style_bg_opa(lv_scr_act(), LV_OPA_COVER, 0);
    port_test_box(100, 60, 40, 20, 0xFF0000);
    port_test_box(700, 400, 20, 20, 0x00FF00);
    lv_refr_now(NULL);

    panel_shot s = panel_snapshot();
    ASSERT_EQ(s.w, 1600);
    ASSERT_EQ(s.h, 480);
    for (int panel_x : {0, 800}) {
        EXPECT_EQ(s.at(panel_x + 100, 60), 0xFF0000u);
        EXPECT_EQ(s.at(panel_x + 139, 79), 0xFF0000u);
        EXPECT_EQ(s.at(panel_x + 140, 60), 0x000000u);
        EXPECT_EQ(s.at(panel_x + 710, 410), 0x00FF00u);
    }

    // The OSD framebuffer at its origin: one opaque white byte at (0, 0) of /dev/fb0.
    ASSERT_EQ(tk_write_file("/sys/bus/spi/devices/spi0.0/osd_pos_x", "120\n"), 0);
    ASSERT_EQ(tk_write_file("/sys/bus/spi/devices/spi0.0/osd_pos_y", "70\n"), 0);
    ASSERT_EQ(tk_write_file("/sys/bus/spi/devices/spi0.0/osd_out1_enable", "1\n"), 0);
    // The port blanked the framebuffer at its first frame: the overlay shows all the same.
    ASSERT_EQ(tk_read_file("/sys/class/graphics/fb0/blank"), "1\n");
    int fb = open("/dev/fb0", O_WRONLY);
    ASSERT_GE(fb, 0);
    uint8_t white = 0xFF;
    ASSERT_EQ(pwrite(fb, &white, 1, 0), 1);
    close(fb);
    s = panel_snapshot();
    EXPECT_EQ(s.at(120, 70), 0xFFFFFFu);
    EXPECT_EQ(s.at(121, 70), 0xFF0000u);

    // 3D: the left half of the picture stretched over the left panel.
    ASSERT_EQ(tk_write_file("/sys/bus/spi/devices/spi0.0/split_enable", "1\n"), 0);
    s = panel_snapshot();
    EXPECT_EQ(s.at(200, 60), 0xFF0000u);
    EXPECT_EQ(s.at(279, 79), 0xFF0000u);
    EXPECT_EQ(s.at(800 + 620, 410), 0x00FF00u); // right half: x 710 is 310 into it
    ASSERT_EQ(tk_write_file("/sys/bus/spi/devices/spi0.0/split_enable", "0\n"), 0);

    // The live feed in place of the SoC's picture.
    ASSERT_EQ(tk_write_file("/sys/bus/spi/devices/spi0.0/video_input", "0\n"), 0);
    s = panel_snapshot();
    EXPECT_NE(s.at(110, 65), 0xFF0000u);
    EXPECT_EQ(s.at(120, 70), 0xFFFFFFu); // the overlay stays

    EXPECT_EQ(tk_board("snapshot").rfind("ERR", 0), 0u);
    EXPECT_EQ(tk_board("snapshot /nonexistent/dir/x.png").rfind("ERR", 0), 0u);
    lv_port_disp_deinit();
    lv_deinit();
    EXPECT_EQ(tk_exit_code(tk_stop(panel)), 0);
}
