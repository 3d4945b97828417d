// The OSD over the live feed on a whole board started as the boot script starts it: the
// overlay program's picture in /dev/fb0 shows at the FPGA's overlay origin on both
// panels once the feed is up (although the menu blanked the framebuffer at its first
// frame), is gone while the menu is shown, and is back when the menu closes.
#include "panel_shot.h"
#include "testkit.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <unistd.h>

namespace {

const std::string FPGA = "/sys/bus/spi/devices/spi0.0/";
const char UI_LOCK[] = "/tmp/lvgl_ui_active";
const int OSD_X = 560, OSD_Y = 900, FB_W = 800, FB_H = 80;

// The feed detection and the OSD boot gate take several seconds after the services start.
const int BOOT_WAIT_MS = 90000;

// The attribute's value, written with or without a newline, within timeout_ms.
bool fpga_is(const std::string &attr, const std::string &value, int timeout_ms = TK_WAIT_MS)
{
    for (int waited = 0;; waited += 100) {
        std::string now = tk_read_file(FPGA + attr);
        if (!now.empty() && now.back() == '\n')
            now.pop_back();
        if (now == value)
            return true;
        if (waited >= timeout_ms)
            return false;
        usleep(100 * 1000);
    }
}

bool osd_outputs(const char *value, int timeout_ms = TK_WAIT_MS)
{
    return fpga_is("osd_out1_enable", value, timeout_ms) && fpga_is("osd_out2_enable", value, timeout_ms) &&
           fpga_is("osd_out3_enable", value, timeout_ms);
}

// Opaque pixels of the overlay (R2G2B2A2, alpha 3) that held the same byte before and
// after the snapshot, and how many of them both panels show in the overlay's colour.
struct osd_match {
    int opaque = 0, shown = 0;
};

osd_match match_osd(const panel_shot &s, const std::string &before, const std::string &after)
{
    osd_match m;
    int panel_w = s.w / 2;
    for (int y = 0; y < FB_H; y++)
        for (int x = 0; x < FB_W; x++) {
            size_t at = (size_t)y * FB_W + x;
            if (at >= before.size() || at >= after.size() || before[at] != after[at])
                continue;
            uint8_t v = (uint8_t)before[at];
            if ((v & 3) != 3)
                continue;
            uint32_t rgb = (uint32_t)(v >> 6 & 3) * 85 << 16 | (uint32_t)(v >> 4 & 3) * 85 << 8 | (v >> 2 & 3) * 85;
            m.opaque++;
            if (s.at(OSD_X + x, OSD_Y + y) == rgb && s.at(panel_w + OSD_X + x, OSD_Y + y) == rgb)
                m.shown++;
        }
    return m;
}

osd_match snapshot_osd()
{
    std::string before = tk_read_file("/dev/fb0");
    panel_shot s = panel_snapshot();
    std::string after = tk_read_file("/dev/fb0");
    EXPECT_EQ(s.w, 3840);
    EXPECT_EQ(s.h, 1080);
    if (s.w != 3840 || s.h != 1080)
        return {};
    return match_osd(s, before, after);
}

// Presses key every 1.5 s until the UI lock exists (shown) or is gone (bounded).
bool menu_until(const char *key, bool shown)
{
    for (int i = 0; i < 20; i++) {
        if ((access(UI_LOCK, F_OK) == 0) == shown)
            return true;
        tk_board(std::string("press ") + key + " 150");
        tk_wait_path(UI_LOCK, shown, 1500);
    }
    return (access(UI_LOCK, F_OK) == 0) == shown;
}

}

TEST(PanelOsdBoot, OverlayShowsOverTheLiveFeedAndNotInTheMenu)
{
    pid_t boot = tk_start({VQ_BOOT_SCRIPT}, "/var/log/boot.out");
    ASSERT_GT(boot, 0);

    // The menu finds the feed, switches the FPGA to it and turns the overlay outputs on.
    ASSERT_TRUE(fpga_is("video_input", "0", BOOT_WAIT_MS)) << tk_read_file("/userdata/visor_menu.log");
    ASSERT_TRUE(osd_outputs("1", BOOT_WAIT_MS));
    EXPECT_TRUE(fpga_is("osd_pos_x", "560", 0));
    EXPECT_TRUE(fpga_is("osd_pos_y", "900", 0));
    EXPECT_EQ(tk_read_file("/sys/class/graphics/fb0/blank"), "1\n"); // the menu's first frame

    osd_match m;
    for (int waited = 0; waited < TK_WAIT_MS && m.opaque < 500; waited += 500) {
        m = snapshot_osd();
        usleep(500 * 1000);
    }
    ASSERT_GE(m.opaque, 500) << "the overlay program drew nothing into /dev/fb0";
    EXPECT_GE(m.shown * 100, m.opaque * 99) << m.shown << " of " << m.opaque << " overlay pixels shown";

    // The menu shown: the SoC's picture on the panels and the overlay outputs off.
    ASSERT_TRUE(menu_until("OK", true));
    ASSERT_TRUE(osd_outputs("0"));
    ASSERT_TRUE(fpga_is("video_input", "1"));
    m = snapshot_osd();
    ASSERT_GE(m.opaque, 500);
    EXPECT_LT(m.shown * 2, m.opaque) << m.shown << " of " << m.opaque << " overlay pixels shown in the menu";

    // The menu closed: the live feed and the overlay again.
    ASSERT_TRUE(menu_until("BACK", false));
    ASSERT_TRUE(fpga_is("video_input", "0"));
    ASSERT_TRUE(osd_outputs("1"));
    m = snapshot_osd();
    ASSERT_GE(m.opaque, 500);
    EXPECT_GE(m.shown * 100, m.opaque * 99) << m.shown << " of " << m.opaque << " overlay pixels shown";

    EXPECT_EQ(tk_exit_code(tk_stop(boot, SIGTERM, 30000)), 0);
}
