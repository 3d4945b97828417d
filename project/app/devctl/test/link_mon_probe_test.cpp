// vq_fpga_link_mon and link_probe live in the board with the real vq_devctl and the
// simulated K4X7 module: the markers over a link that comes up, drops and returns and
// a daemon that goes away, the one-time OSD write and the UI lock, the probe's output.
#include "testkit.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#define SIM_LOG "/var/log/k4x7_sim.log"
#define PRESENT "/tmp/vq_fpga_k4x7_present"
#define REACHABLE "/tmp/vq_fpga_k4x7_reachable"
#define OSD_OUT1 "/sys/bus/spi/devices/spi0.0/osd_out1_enable"
#define PID_FILE "/var/run/vq_fpga_link_mon.pid"
#define UI_LOCK "/tmp/lvgl_ui_active"
#define OSD_QUERY "rx AB 60 01 61" // event 16 as the module receives it

static size_t count_of(const std::string &text, const std::string &needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        n++;
    return n;
}

// Waits until the module has received n more OSD queries than now: the monitor polls
// once a second.
static bool wait_osd_queries(size_t n)
{
    size_t target = count_of(tk_read_file(SIM_LOG), OSD_QUERY) + n;
    for (int waited = 0, bound = tk_time_ms((int)n * 1000); waited < bound; waited += 50) {
        if (count_of(tk_read_file(SIM_LOG), OSD_QUERY) >= target)
            return true;
        usleep(50 * 1000);
    }
    return false;
}

static pid_t start_devctl()
{
    size_t mark = tk_read_file("/var/log/messages").size();
    pid_t pid = tk_start({"vq_devctl", "-d", "/dev/ttyS5"}, "/var/log/vq_devctl.out");
    if (pid > 0 && !tk_wait_text("/var/log/messages", "server listening on /tmp/vq_devctl.sock", TK_WAIT_MS, mark))
        return -1;
    return pid;
}

class LinkMon : public ::testing::Test {
  protected:
    static pid_t sim, devctl;
    static void SetUpTestSuite()
    {
        sim = tk_start({"k4x7_sim"}, "/var/log/k4x7_sim.out");
        ASSERT_TRUE(tk_wait_path("/dev/ttyS5"));
        ASSERT_EQ(tk_board("link down").rfind("OK", 0), 0u);
        devctl = start_devctl();
        ASSERT_GT(devctl, 0);
    }
    static void TearDownTestSuite()
    {
        if (devctl > 0)
            tk_stop(devctl);
        tk_stop(sim);
    }
};
pid_t LinkMon::sim = -1;
pid_t LinkMon::devctl = -1;

TEST_F(LinkMon, MarkersFollowTheLinkAndTheDaemon)
{
    tk_write_file(OSD_OUT1, "1\n");
    pid_t mon = tk_start({"vq_fpga_link_mon"}, "/var/log/vq_fpga_link_mon.out");
    ASSERT_GT(mon, 0);
    ASSERT_TRUE(tk_wait_equal(PRESENT, "0\n"));
    ASSERT_TRUE(tk_wait_equal(REACHABLE, "1\n"));
    EXPECT_TRUE(tk_wait_equal(PID_FILE, std::to_string(mon) + "\n"));

    // Link down: polls go on, nothing is switched.
    ASSERT_TRUE(wait_osd_queries(4));
    EXPECT_EQ(tk_read_file(PRESENT), "0\n");
    EXPECT_EQ(tk_read_file(OSD_OUT1), "1\n");

    ASSERT_EQ(tk_board("link up").rfind("OK", 0), 0u);
    EXPECT_TRUE(tk_wait_syslog("[LINK] K4X7 detected, waiting 3s before switch"));
    ASSERT_TRUE(tk_wait_equal(PRESENT, "1\n"));
    EXPECT_TRUE(tk_wait_equal(OSD_OUT1, "0\n"));
    EXPECT_TRUE(tk_wait_syslog("[LINK] K4X7 ground product='K4X7-GND' fw=19"));

    // The link drops: presence is never withdrawn.
    ASSERT_EQ(tk_board("link down").rfind("OK", 0), 0u);
    tk_write_file(OSD_OUT1, "1\n");
    ASSERT_TRUE(wait_osd_queries(3));
    EXPECT_EQ(tk_read_file(PRESENT), "1\n");
    ASSERT_EQ(tk_board("link up").rfind("OK", 0), 0u);
    ASSERT_TRUE(wait_osd_queries(4));
    EXPECT_EQ(tk_read_file(OSD_OUT1), "1\n"); // the switch happens once per run

    // The daemon goes away and comes back.
    tk_stop(devctl);
    devctl = -1;
    ASSERT_TRUE(tk_wait_equal(REACHABLE, "0\n"));
    devctl = start_devctl();
    ASSERT_GT(devctl, 0);
    ASSERT_TRUE(tk_wait_equal(REACHABLE, "1\n"));
    EXPECT_EQ(tk_read_file(PRESENT), "1\n");
    EXPECT_NE(access(PRESENT ".tmp", F_OK), 0);

    EXPECT_EQ(tk_exit_code(tk_stop(mon)), 0);
    EXPECT_FALSE(tk_wait_path(PID_FILE, true, 0));
    EXPECT_EQ(tk_read_file(PRESENT), "1\n"); // the markers outlive the service
    EXPECT_EQ(tk_read_file(REACHABLE), "1\n");
}

TEST_F(LinkMon, UiLockKeepsTheOsdOutput)
{
    ASSERT_EQ(tk_board("link up").rfind("OK", 0), 0u);
    tk_write_file(UI_LOCK, "visor-menu\n");
    tk_write_file(OSD_OUT1, "1\n");
    size_t mark = tk_read_file("/var/log/messages").size();
    pid_t mon = tk_start({"vq_fpga_link_mon"}, "/var/log/vq_fpga_link_mon.out");
    ASSERT_GT(mon, 0);
    EXPECT_TRUE(tk_wait_text("/var/log/messages", "[LINK] published K4X7 presence=0", TK_WAIT_MS, mark));
    EXPECT_TRUE(tk_wait_text("/var/log/messages", "[LINK] skip osd_out1=0 (UI lock held by visor-menu-app)",
                             TK_WAIT_MS, mark));
    EXPECT_TRUE(tk_wait_equal(PRESENT, "1\n"));
    EXPECT_EQ(tk_read_file(OSD_OUT1), "1\n");
    EXPECT_EQ(tk_exit_code(tk_stop(mon)), 0);
    unlink(UI_LOCK);
}

static std::string banner()
{
    std::string rule(41, '=');
    return rule + "\n K4X7 Test Client (same API as LVGL)\n" + rule + "\n";
}

TEST_F(LinkMon, ProbePrintsTheModulesValues)
{
    ASSERT_EQ(tk_board("link up").rfind("OK", 0), 0u);
    std::string air = "  Air:   ", ground = "\n  Ground:";
    for (int ch = 0; ch < 19; ch++) {
        air += " " + std::to_string(ch == 5 ? 0x50 : 0x0A + ch % 10);
        ground += " " + std::to_string(ch == 5 ? 0x4D : 0x13 - ch % 10);
    }
    std::string expected = banner() +
                           "\n--- Query OSD ---\n"
                           "  Bitrate:     4877 Kbps\n"
                           "  Distance:    4362 m\n"
                           "  Channel:     5\n"
                           "  Link:        Connected\n"
                           "  Signal:      4/4\n"
                           "  Air Temp:    42 C\n"
                           "  Ground Temp: 35 C\n"
                           "\n--- Query Version ---\n"
                           "  Air FW:    v17\n"
                           "  Ground FW: v19\n"
                           "\n--- Query Device ID ---\n"
                           "  Air ID:    K4\r\n\x11\x13"
                           "A1\n"
                           "  Ground ID: GND-\x13\x11\n\r0123\n"
                           "\n--- Query Signal Levels ---\n" +
                           air + ground +
                           "\n"
                           "\n--- Query Channel Mode ---\n"
                           "  Mode: Manual (1)\n"
                           "\n--- Query TX Power ---\n"
                           "  Power: Low (1)\n"
                           "\n========= Done =========\n";
    std::string out;
    EXPECT_EQ(tk_sh("link_probe all", &out), 0);
    EXPECT_EQ(out, expected);
    out.clear();
    EXPECT_EQ(tk_sh("link_probe", &out), 0);
    EXPECT_EQ(out, expected);

    out.clear();
    EXPECT_EQ(tk_sh("link_probe mode", &out), 0);
    EXPECT_EQ(out, banner() + "\n--- Query Channel Mode ---\n  Mode: Manual (1)\n\n========= Done =========\n");
    ASSERT_EQ(tk_board("link down").rfind("OK", 0), 0u);
    out.clear();
    EXPECT_EQ(tk_sh("link_probe osd", &out), 0);
    EXPECT_NE(out.find("  Link:        Disconnected\n"), std::string::npos) << out;

    out.clear();
    EXPECT_EQ(tk_sh("link_probe foo", &out), 1);
    EXPECT_EQ(out, banner() + "Usage: link_probe [osd|version|devid|signal|mode|power|all]\n");
}

TEST_F(LinkMon, ProbeWithoutTheDaemonFailsEveryQueryAndExitsZero)
{
    tk_stop(devctl);
    devctl = -1;
    std::string out;
    EXPECT_EQ(tk_sh("link_probe all", &out), 0);
    EXPECT_EQ(count_of(out, "  [FAIL] ret=-1\n"), 6u) << out;
    EXPECT_NE(out.find("\n========= Done =========\n"), std::string::npos);
}
