// vq_rgbled_cli's argument errors and a stopped daemon, vq_rgbled_test's colour
// cycle on set_all, and beeper_probe's two series, stop and missing controller.
#include "testkit.h"

#include <gtest/gtest.h>

#define SET_ALL "/sys/class/sk6812/fpv/set_all"

static std::string run(const std::string &cmd, int *rc)
{
    std::string out;
    *rc = tk_sh(cmd, &out);
    return out;
}

TEST(RgbledCli, ArgumentErrorsAndAStoppedDaemon)
{
    struct { const char *args; int rc; const char *out; } cases[] = {
        {"rgb 256 0 0", 2, "rgb values must be 0..255\n"},
        {"rgb 1 2 x", 2, "rgb values must be 0..255\n"},
        {"rgb -1 2 3", 2, "rgb values must be 0..255\n"},
        {"rgb \" 1\" 2 3", 2, "rgb values must be 0..255\n"},
        {"preset gold", 2, "unknown preset: gold\n"},
        {"effect sparkle", 2, "unknown effect: sparkle\n"},
        {"effect comet 300", 2, "speed must be 0..255\n"},
        {"effect comet 1 0x100", 2, "brightness must be 0..255\n"},
        {"ping", 1, "ping -> FAIL\n"},
        {"get", 1, "get -> FAIL\n"},
        {"geteffect", 1, "geteffect -> FAIL\n"},
        {"reset", 1, "reset -> FAIL\n"},
        {"rgb 1 2 3", 1, "rgb (1,2,3) -> FAIL\n"},
        {"effect BREATHE 010 0x0a", 1, "effect BREATHE spd=8 bri=10 -> FAIL\n"},
        {"preset SILVER", 1, "preset SILVER -> FAIL\n"},
    };
    for (const auto &c : cases) {
        int rc;
        EXPECT_EQ(run(std::string("vq_rgbled_cli ") + c.args + " 2>&1", &rc), c.out) << c.args;
        EXPECT_EQ(rc, c.rc) << c.args;
    }
    const std::string usage = "Usage:\n  vq_rgbled_cli preset <default|blue|purple|yellow|pink|silver>\n"
                              "  vq_rgbled_cli rgb <r> <g> <b>                  (each 0..255)\n"
                              "  vq_rgbled_cli get\n  vq_rgbled_cli effect <name> [speed] [brightness]\n"
                              "         names: static|breathing|rainbow|wave|chase|comet|twinkle\n"
                              "         speed, brightness: 0..255 (0=daemon default)\n"
                              "  vq_rgbled_cli geteffect\n  vq_rgbled_cli reset\n  vq_rgbled_cli ping\n";
    for (const char *args : {"", "rgb 1 2", "ping now", "preset", "blink", "effect a 1 2 3"}) {
        int rc;
        EXPECT_EQ(run(std::string("vq_rgbled_cli ") + args + " 2>&1 >/dev/null", &rc), usage) << args;
        EXPECT_EQ(rc, 2) << args;
    }
}

TEST(RgbledTest, OneCycleOnSetAllAndItsFailures)
{
    int rc;
    std::string out = run("vq_rgbled_test 2>/tmp/err", &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out, "[vq_rgbled_test] red rgb=(50,0,0) -> OK\n"
                   "[vq_rgbled_test] green rgb=(0,50,0) -> OK\n"
                   "[vq_rgbled_test] blue rgb=(0,0,50) -> OK\n"
                   "[vq_rgbled_test] white rgb=(50,50,50) -> OK\n"
                   "[vq_rgbled_test] off rgb=(0,0,0) -> OK\n");
    EXPECT_EQ(tk_read_file("/tmp/err"), "[vq_rgbled_test] warn: could not switch daemon effect to STATIC (daemon down?)\n");
    EXPECT_EQ(tk_read_file(SET_ALL), "0 0 0\n");

    for (const char *arg : {"0", "-3", "abc", "5x"}) {
        EXPECT_EQ(run(std::string("vq_rgbled_test ") + arg + " 2>&1", &rc), "Usage: vq_rgbled_test [duration_seconds]\n");
        EXPECT_EQ(rc, 1) << arg;
    }

    ASSERT_EQ(tk_write_file(SET_ALL, "7 7 7\n"), 0);
    out = run("vq_rgbled_test 1 2>/dev/null", &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_NE(out.find("[vq_rgbled_test] off rgb=(0,0,0) -> OK\n[vq_rgbled_test] timed mode done (1 s), failures=0\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(tk_read_file(SET_ALL), "0 0 0\n");

    ASSERT_EQ(tk_sh("mv " SET_ALL " /tmp/set_all.saved"), 0);
    out = run("vq_rgbled_test 2>/dev/null", &rc);
    ASSERT_EQ(tk_sh("mv /tmp/set_all.saved " SET_ALL), 0);
    EXPECT_EQ(rc, 1);
    EXPECT_NE(out.find("[vq_rgbled_test] red rgb=(50,0,0) -> No such file or directory\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[vq_rgbled_test] off rgb=(0,0,0) -> No such file or directory\n"), std::string::npos) << out;
}

TEST(BeeperProbe, StopSkipsTheRestAndCleansUp)
{
    pid_t pid = tk_start({"beeper_probe"}, "/tmp/probe.out");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(tk_wait_text("/tmp/probe.out", "Beep 2\n"));
    EXPECT_EQ(tk_exit_code(tk_stop(pid)), 0);
    std::string out = tk_read_file("/tmp/probe.out");
    EXPECT_EQ(out.rfind("========================================\n    VQ Beeper Alarm Test Program\n"
                        "========================================\n\nInitializing beeper...\n"
                        "Beeper initialized successfully.\n\n=== Test 1: Beep 10 times, interval 1s ===\nBeep 1\n",
                        0),
              0u)
        << out;
    EXPECT_EQ(out.find("Beep 4\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n=== Test 2: Beep 10 times, interval 500ms ===\n\n========================================\n"
                       "    Test Completed\n========================================\nBeeper cleanup done.\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(tk_read_file("/sys/class/pwm/pwmchip0/pwm0/enable"), "0");
    EXPECT_EQ(tk_read_file("/sys/class/pwm/pwmchip0/pwm0/period"), "500000");
    EXPECT_EQ(tk_read_file("/sys/class/pwm/pwmchip0/unexport"), "");
}

TEST(BeeperProbe, NoControllerExits255)
{
    ASSERT_EQ(tk_sh("mv /sys/class/pwm/pwmchip0/device /tmp/device.saved"), 0);
    int rc;
    std::string out = run("beeper_probe", &rc);
    ASSERT_EQ(tk_sh("mv /tmp/device.saved /sys/class/pwm/pwmchip0/device"), 0);
    EXPECT_EQ(rc, 255);
    EXPECT_NE(out.find("\nInitializing beeper...\nERROR: Failed to initialize beeper!\n"), std::string::npos) << out;
}
