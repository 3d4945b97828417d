// The FPGA's panel OSD outputs on the board: output 1 overlays /dev/fb0 on the left
// panel and output 3 on the right one. When the link comes up the link monitor turns
// output 1 off alone: the left panel loses the overlay, the right one keeps it, at
// both panel sizes.
#include "panel_shot.h"
#include "testkit.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

const std::string FPGA = "/sys/bus/spi/devices/spi0.0/";
const char MODES[] = "/sys/class/drm/card0-DSI-1/modes";
const int OSD_X = 120, OSD_Y = 70;
const char *const SIZES[] = {"1920x1080", "1280x720"};

// At each panel size: whether the overlay's white pixel shows on the left and on the
// right panel (the SoC's picture is black: no video output runs).
void expect_overlay(bool left, bool right, const std::string &name)
{
    for (const char *size : SIZES) {
        SCOPED_TRACE(std::string(size) + " " + name);
        ASSERT_EQ(tk_write_file(MODES, std::string(size) + "\n"), 0);
        panel_shot s = panel_snapshot(("/tmp/panel_" + name + "_" + size + ".png").c_str());
        ASSERT_EQ(std::to_string(s.w / 2) + "x" + std::to_string(s.h), size);
        EXPECT_EQ(s.at(OSD_X, OSD_Y), left ? 0xFFFFFFu : 0x000000u) << "left panel";
        EXPECT_EQ(s.at(s.w / 2 + OSD_X, OSD_Y), right ? 0xFFFFFFu : 0x000000u) << "right panel";
        EXPECT_EQ(s.at(s.w / 2 + OSD_X + 1, OSD_Y), 0x000000u);
    }
}

}

TEST(PanelOsdOutputs, EachPanelShowsTheOverlayWhileItsOwnOutputIsOn)
{
    ASSERT_EQ(tk_write_file(FPGA + "video_input", "1\n"), 0);
    ASSERT_EQ(tk_write_file(FPGA + "osd_pos_x", std::to_string(OSD_X) + "\n"), 0);
    ASSERT_EQ(tk_write_file(FPGA + "osd_pos_y", std::to_string(OSD_Y) + "\n"), 0);
    ASSERT_EQ(tk_write_file(FPGA + "osd_out1_enable", "1\n"), 0);
    ASSERT_EQ(tk_write_file(FPGA + "osd_out3_enable", "1\n"), 0);
    int fb = open("/dev/fb0", O_WRONLY);
    ASSERT_GE(fb, 0);
    const uint8_t white = 0xFF; // R2G2B2A2: opaque white at (0, 0)
    ASSERT_EQ(pwrite(fb, &white, 1, 0), 1);
    close(fb);
    pid_t panel = tk_start({"panel_sim"}, "/var/log/panel_sim.out");
    ASSERT_TRUE(tk_wait_path("/board/.frame/snapshot.sock"));
    expect_overlay(true, true, "both");

    // The link comes up: the link monitor turns output 1 off, output 3 stays on.
    pid_t sim = tk_start({"k4x7_sim"}, "/var/log/k4x7_sim.out");
    ASSERT_TRUE(tk_wait_path("/dev/ttyS5"));
    ASSERT_TRUE(tk_wait_path("/board/.frame/link.sock"));
    ASSERT_EQ(tk_board("link down").rfind("OK", 0), 0u);
    pid_t devctl = tk_start({"vq_devctl", "-d", "/dev/ttyS5"}, "/var/log/vq_devctl.out");
    ASSERT_TRUE(tk_wait_path("/tmp/vq_devctl.sock"));
    pid_t mon = tk_start({"vq_fpga_link_mon"}, "/var/log/vq_fpga_link_mon.out");
    ASSERT_TRUE(tk_wait_equal("/tmp/vq_fpga_k4x7_present", "0\n"));
    ASSERT_EQ(tk_board("link up").rfind("OK", 0), 0u);
    // Three polls a second apart see the link up (the first within a second), then 3 s pass.
    ASSERT_TRUE(tk_wait_equal("/tmp/vq_fpga_k4x7_present", "1\n", tk_time_ms(3 * 1000 + 3000)));
    ASSERT_TRUE(tk_wait_equal(FPGA + "osd_out1_enable", "0\n"));
    ASSERT_EQ(tk_read_file(FPGA + "osd_out3_enable"), "1\n");
    expect_overlay(false, true, "out3");

    // Output 1 alone on again: the left panel only.
    ASSERT_EQ(tk_write_file(FPGA + "osd_out1_enable", "1\n"), 0);
    ASSERT_EQ(tk_write_file(FPGA + "osd_out3_enable", "0\n"), 0);
    expect_overlay(true, false, "out1");
    ASSERT_EQ(tk_write_file(FPGA + "osd_out1_enable", "0\n"), 0);
    expect_overlay(false, false, "none");

    EXPECT_EQ(tk_exit_code(tk_stop(mon)), 0);
    tk_stop(devctl);
    tk_stop(sim);
    EXPECT_EQ(tk_exit_code(tk_stop(panel)), 0);
}
