// The MMI page inside visor_menu_app on the board: the factory row opens it, presses of
// the real buttons reach the key test through the app's key hook, the playback test
// hands the display to dvr_player and takes display and keys back when it ends (also
// when the display can only be set up again later), a menu ended during the buzzer or
// LED test leaves the beeper off and no test program, and the strip back in the flow
// effect at once or, after a kill, at the next start, and one stopped during the
// playback stops the player.
#include "menu_program.h"
#include "panel_snapshot.h"
#include "testkit.h"
#include "vendor_storage.h"

#include <csignal>
#include <dirent.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

class MenuMmi : public ::testing::Test {
  protected:
    static menu_program_t program;
    static void SetUpTestSuite()
    {
        ASSERT_EQ(vq_vendor_set_in_factory(1), 0);
        ASSERT_EQ(menu_program_start(&program), 0);
        ASSERT_NO_FATAL_FAILURE(page_open());
    }
    // From the menu's main menu to the page.
    static void page_open()
    {
        // System tab, its last row (shown with the factory flag), the page.
        size_t mark = menu_fifo_send("down down down enter\n");
        ASSERT_TRUE(menu_log_wait("state=SUB_MENU main[3]", mark)) << tk_read_file(MENU_PROGRAM_LOG).substr(mark);
        mark = menu_fifo_send("down down down down down down down down\n");
        ASSERT_TRUE(menu_log_wait("sub[8]=", mark)) << tk_read_file(MENU_PROGRAM_LOG).substr(mark);
        mark = menu_fifo_send("enter\n");
        ASSERT_TRUE(menu_log_wait("state=PAGE main[3]", mark)) << tk_read_file(MENU_PROGRAM_LOG).substr(mark);
    }
    static void TearDownTestSuite() { menu_program_stop(&program); }
};
menu_program_t MenuMmi::program;

TEST_F(MenuMmi, ButtonsReachTheKeyTest)
{
    size_t mark = menu_fifo_send("enter\n");
    ASSERT_TRUE(menu_log_wait("[VQKEY] key_test_cb set to", mark));
    mark = menu_press("REC");
    EXPECT_TRUE(menu_log_wait("[mmi] key test: REC(8) -> OK", mark));
    mark = menu_press("BACK");
    EXPECT_TRUE(menu_log_wait("[mmi] key test: BACK(7) -> OK", mark));
    ASSERT_TRUE(menu_log_wait("injecting lv_key=27", mark)); // released: the page ignores this ESC
    mark = menu_press("BACK");
    EXPECT_TRUE(menu_log_wait("[mmi] key test: BACK pressed again, exit armed", mark));
    EXPECT_TRUE(menu_log_wait("[VQKEY] key_test_cb set to (nil)", mark)); // its release left the test
}

TEST_F(MenuMmi, PlaybackHandsTheDisplayOverAndTakesItBack)
{
    size_t mark = menu_fifo_send("down down down down enter\n");
    ASSERT_TRUE(menu_log_wait("[mmi] releasing display for SoC playback...", mark));
    ASSERT_TRUE(menu_log_wait("[mmi] dvr_player exited", mark)); // no clip on the card: the player ends
    ASSERT_TRUE(menu_log_wait("[mmi] disp_init returned 0", mark));
    ASSERT_TRUE(menu_log_wait("[VQKEY] force_reconnect: subscribed", mark));
    ASSERT_TRUE(menu_log_wait("[mmi] SoC playback done", mark));
    // Only the page's own lines: none of the Video list's playback.
    std::string part = tk_read_file(MENU_PROGRAM_LOG).substr(mark);
    EXPECT_EQ(part.find("[APP] dvr_player exited"), std::string::npos) << part;
    // The menu is back with its keys: a press reaches the page again.
    mark = menu_fifo_send("enter\n");
    ASSERT_TRUE(menu_log_wait("[VQKEY] key_test_cb set to", mark));
    mark = menu_press("BACK");
    ASSERT_TRUE(menu_log_wait("injecting lv_key=27", mark));
    mark = menu_press("BACK");
    EXPECT_TRUE(menu_log_wait("[mmi] key test: BACK pressed again, exit armed", mark));
}

// A player that cannot be executed: the page's own lines only, and the menu is back.
TEST_F(MenuMmi, PlaybackWithoutAPlayerPrintsOnlyThePagesLines)
{
    // The key test of the test before has been left.
    size_t armed = tk_read_file(MENU_PROGRAM_LOG).rfind("exit armed");
    ASSERT_NE(armed, std::string::npos);
    ASSERT_TRUE(menu_log_wait("[VQKEY] key_test_cb set to (nil)", armed));
    ASSERT_EQ(tk_sh("mkdir -p /tmp/stub && echo x > /tmp/stub/dvr_player && chmod 644 /tmp/stub/dvr_player && "
                    "mount --bind /tmp/stub/dvr_player /oem/usr/bin/dvr_player"),
              0);
    size_t mark = menu_fifo_send("down down down down enter\n");
    bool done = menu_log_wait("[mmi] SoC playback done", mark);
    tk_sh("umount /oem/usr/bin/dvr_player");
    ASSERT_TRUE(done);
    std::string part = tk_read_file(MENU_PROGRAM_LOG).substr(mark);
    EXPECT_NE(part.find("[mmi] dvr_player exited\n"), std::string::npos) << part;
    EXPECT_EQ(part.find("execl"), std::string::npos) << part;
    EXPECT_EQ(part.find("[APP] dvr_player exited"), std::string::npos) << part;
}

// Processes of the board named comm that still run (an orphan that ended is handed to
// the test and stays a zombie until reaped: it counts as gone).
static int running_named(const char *comm)
{
    int n = 0;
    DIR *d = opendir("/proc");
    while (dirent *e = d ? readdir(d) : nullptr) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9')
            continue;
        std::string stat = tk_read_file(std::string("/proc/") + e->d_name + "/stat");
        size_t open = stat.find('('), close = stat.rfind(") ");
        if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size())
            continue;
        n += stat.substr(open + 1, close - open - 1) == comm && stat[close + 2] != 'Z';
    }
    if (d)
        closedir(d);
    return n;
}

// True once check() holds, within the test kit's bound.
template <typename F> static bool wait_until(F check)
{
    for (int waited = 0; waited < TK_WAIT_MS; waited += 10) {
        if (check())
            return true;
        usleep(10 * 1000);
    }
    return check();
}

#define PWM_ENABLE "/sys/class/pwm/pwmchip0/pwm0/enable"
#define CLI_INSTALLED "/oem/usr/bin/vq_rgbled_cli"
#define CLI_STUB "/tmp/stub/vq_rgbled_cli"
#define CLI_ARGS "/tmp/rgbled_cli_args"

static int count_of(const std::string &text, const std::string &needle)
{
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        n++;
    return n;
}

static bool beeper_on() { return tk_read_file(PWM_ENABLE).substr(0, 1) == "1"; }

// The menu ended in the middle of a test of the page: by a signal, or by StationTest's
// start-up, which stops it with SIGTERM and a SIGKILL 200 ms later. Each test starts the
// menu and opens the page again.
class MenuMmiStop : public MenuMmi {
  protected:
    static bool on_page; // the menu runs with the page open
    static void SetUpTestSuite()
    {
        MenuMmi::SetUpTestSuite();
        on_page = true;
    }
    // The menu with the page open, started again when a case has ended it.
    void page_ready()
    {
        if (on_page)
            return;
        menu_program_stop(&program);
        MenuMmi::SetUpTestSuite();
        on_page = true;
    }
    enum how_t { BY_SIGTERM, BY_SIGINT, BY_SIGHUP, BY_STATION_TEST, BY_SIGKILL };
    // Ends the menu; its wait status (the menu is gone afterwards).
    int end_menu(how_t how)
    {
        pid_t menu = program.menu;
        program.menu = -1;
        on_page = false;
        switch (how) {
        case BY_SIGTERM: kill(menu, SIGTERM); break;
        case BY_SIGINT: kill(menu, SIGINT); break;
        case BY_SIGHUP: kill(menu, SIGHUP); break;
        case BY_SIGKILL: kill(menu, SIGKILL); break;
        case BY_STATION_TEST: {
            std::string out;
            tk_sh("StationTest -l 2>&1", &out);
            EXPECT_NE(out.find("killed visor_menu_app pid=" + std::to_string(menu)), std::string::npos) << out;
            break;
        }
        }
        return tk_wait_exit(menu);
    }
};
bool MenuMmiStop::on_page = false;

// The beeper is off once the menu has gone, whichever way it ended during a beep; a menu
// killed during one leaves it on, and the next menu's start switches it off.
TEST_F(MenuMmiStop, EndedDuringTheBuzzerTestTheBeeperIsOff)
{
    struct {
        const char *what;
        how_t how;
    } cases[] = {
        {"SIGTERM", BY_SIGTERM},
        {"SIGINT", BY_SIGINT},
        {"SIGHUP", BY_SIGHUP},
        {"StationTest started", BY_STATION_TEST},
        {"SIGKILL, then the next start", BY_SIGKILL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        page_ready();
        size_t mark = menu_fifo_send("down enter\n");
        ASSERT_TRUE(menu_log_wait("[mmi] buzzer: beep 1/5", mark));
        ASSERT_TRUE(wait_until(beeper_on));
        int status = end_menu(c.how);
        std::string part = tk_read_file(MENU_PROGRAM_LOG).substr(mark);
        if (c.how == BY_SIGKILL) {
            EXPECT_TRUE(beeper_on());
            program.menu = -1;
            size_t start = menu_log_size();
            ASSERT_EQ(menu_program_start_menu(&program), 0);
            EXPECT_TRUE(menu_log_wait("[MAIN] beeper switched off", start));
            EXPECT_FALSE(beeper_on());
            continue;
        }
        EXPECT_FALSE(beeper_on()) << part;
        size_t stopped = part.find("[mmi] buzzer: stopped\n"), exiting = part.find("[MAIN] exiting");
        EXPECT_TRUE(stopped < exiting && exiting != std::string::npos) << part;
        if (c.how != BY_STATION_TEST) {
            EXPECT_EQ(tk_exit_code(status), 0) << part;
        }
    }
}

// The LED test program ends with the menu however it ends. A menu stopped (not killed)
// gives the strip back to the flow effect itself; a killed one has noted that restore,
// and its next start runs it. No note is left once the strip is back.
#define REST_NOTE "/var/run/visor_menu_app.rest"
TEST_F(MenuMmiStop, EndedDuringTheLedTestTheTestProgramGoesAlong)
{
    struct {
        const char *what;
        how_t how;
        bool restored; // by the menu's own end
    } cases[] = {
        {"SIGTERM", BY_SIGTERM, true},
        {"StationTest started", BY_STATION_TEST, true},
        {"SIGKILL, then the next start", BY_SIGKILL, false},
    };
    // A stand-in for the LED client that notes its arguments.
    tk_sh("mkdir -p /tmp/stub");
    ASSERT_EQ(tk_write_file(CLI_STUB, "#!/bin/sh\necho \"$*\" >> " CLI_ARGS "\n"), 0);
    chmod(CLI_STUB, 0755);
    ASSERT_EQ(tk_sh("mount --bind " CLI_STUB " " CLI_INSTALLED), 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        page_ready();
        unlink(CLI_ARGS);
        size_t mark = menu_fifo_send("down down down enter\n");
        ASSERT_TRUE(menu_log_wait("[mmi] led: spawned vq_rgbled_test", mark));
        ASSERT_TRUE(wait_until([] { return running_named("vq_rgbled_test") == 1; }));
        EXPECT_NE(tk_read_file(REST_NOTE), ""); // noted before the strip is driven
        end_menu(c.how);
        EXPECT_TRUE(wait_until([] { return running_named("vq_rgbled_test") == 0; }));
        if (c.restored) {
            EXPECT_TRUE(tk_wait_text(CLI_ARGS, "effect flow 0 0\n"));
            EXPECT_TRUE(tk_wait_path(REST_NOTE, false));
            continue;
        }
        usleep(300 * 1000);
        EXPECT_EQ(tk_read_file(CLI_ARGS).find("effect flow"), std::string::npos);
        EXPECT_EQ(access(REST_NOTE, F_OK), 0);
        program.menu = -1;
        size_t start = menu_log_size();
        ASSERT_EQ(menu_program_start_menu(&program), 0);
        EXPECT_TRUE(tk_wait_text(CLI_ARGS, "effect flow 0 0\n"));
        EXPECT_EQ(count_of(tk_read_file(CLI_ARGS), "effect flow"), 1);
        EXPECT_TRUE(tk_wait_path(REST_NOTE, false));
        EXPECT_TRUE(menu_log_wait("[MAIN] rest note: mmi_led put back", start));
    }
    tk_sh("umount " CLI_INSTALLED);
}

// The display cannot be set up after the SoC playback at first (the display buffers
// cannot be allocated): the panels stay dark while the menu tries again once a second,
// and once a set-up has worked the page is back on the panels with "Key Test" selected.
TEST_F(MenuMmiStop, PlaybackWhoseDisplayComesBackLateHandsThePageBack)
{
    if (program.menu > 1)
        tk_stop(program.menu);
    program.menu = -1;
    on_page = false;
    ASSERT_EQ(menu_program_start_menu(&program, {"VQ_STUB_FAIL=RK_MPI_MMZ_Alloc@2*3"}), 0);
    ASSERT_NO_FATAL_FAILURE(page_open());
    on_page = true;
    // The page's colour at the panel's centre, once three snapshots agree.
    long shown = -1;
    for (int waited = 0, same = 0; waited < TK_WAIT_MS && same < 3; waited += 200) {
        long got = snapshot_pixel("/tmp/mmi_before.png", 960, 540);
        same = got >= 0 && got == shown ? same + 1 : 1;
        shown = got;
        usleep(200 * 1000);
    }
    ASSERT_GE(shown, 0);
    ASSERT_FALSE(near_colour(shown, 0x000000));
    size_t mark = menu_fifo_send("down down down down enter\n");
    ASSERT_TRUE(menu_log_wait("[mmi] releasing display for SoC playback...", mark));
    ASSERT_TRUE(menu_log_wait("[mmi] disp_init returned -1", mark)); // no clip: the player ends at once
    EXPECT_TRUE(snapshot_wait("/tmp/mmi_after.png", 960, 540, shown))
        << std::hex << png_pixel("/tmp/mmi_after.png", 960, 540) << " for " << shown;
    ASSERT_TRUE(menu_log_wait("[mmi] SoC playback done", mark));
    std::string part = tk_read_file(MENU_PROGRAM_LOG).substr(mark);
    size_t failed = part.find("[mmi] disp_init returned -1"), retry = part.find("[mmi] trying the display set-up again"),
           again = part.find("[mmi] display set up again after"), done = part.find("[mmi] SoC playback done");
    EXPECT_TRUE(failed < retry && retry < again && again < done && done != std::string::npos) << part;
    // The page's menu with its keys: ENTER starts the first test.
    mark = menu_fifo_send("enter\n");
    EXPECT_TRUE(menu_log_wait("[VQKEY] key_test_cb set to 0x", mark));
    on_page = false; // the next test starts on a menu of its own
}

// SIGTERM during the SoC playback stops the player, and the menu ends as a stop does.
TEST_F(MenuMmiStop, StoppedDuringThePlaybackTheMenuStopsThePlayer)
{
    page_ready();
    tk_sh("mkdir -p /tmp/stub; rm -f /tmp/player_pid");
    ASSERT_EQ(tk_write_file("/tmp/stub/dvr_player", "#!/bin/sh\necho $$ > /tmp/player_pid.new && "
                                                    "mv /tmp/player_pid.new /tmp/player_pid\nexec sleep 600\n"),
              0);
    chmod("/tmp/stub/dvr_player", 0755);
    ASSERT_EQ(tk_sh("mount --bind /tmp/stub/dvr_player /oem/usr/bin/dvr_player"), 0);
    size_t mark = menu_fifo_send("down down down down enter\n");
    ASSERT_TRUE(menu_log_wait("[mmi] releasing display for SoC playback...", mark));
    ASSERT_TRUE(tk_wait_path("/tmp/player_pid"));
    pid_t player = (pid_t)atoi(tk_read_file("/tmp/player_pid").c_str());
    ASSERT_GT(player, 1);
    int status = end_menu(BY_SIGTERM);
    bool gone = wait_until([player] {
        std::string stat = tk_read_file("/proc/" + std::to_string(player) + "/stat");
        size_t close = stat.rfind(") ");
        return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z';
    });
    tk_sh("umount /oem/usr/bin/dvr_player");
    EXPECT_TRUE(gone);
    if (!gone)
        kill(player, SIGKILL);
    EXPECT_EQ(tk_exit_code(status), 0);
    std::string part = tk_read_file(MENU_PROGRAM_LOG).substr(mark);
    size_t stopping = part.find("[APP] stop requested: stopping dvr_player"),
           exited = part.find("[mmi] dvr_player exited"), end = part.find("[MAIN] exiting");
    EXPECT_TRUE(stopping < exited && exited < end && end != std::string::npos) << part;
}
