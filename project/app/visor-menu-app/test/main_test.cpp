// visor_menu_app on the simulated board with the real key daemon, device control and
// module: start-up, the wallpaper on the panels, the first OK, the long presses, the
// FIFO tokens, the reconnect after the key daemon restarts, and the stop by SIGTERM.
#include "panel_snapshot.h"
#include "testkit.h"

#include <gtest/gtest.h>
#include <map>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#define LOG "/userdata/visor_menu.log"
#define VIDEO_INPUT "/sys/bus/spi/devices/spi0.0/video_input"
#define UI_LOCK "/tmp/lvgl_ui_active"

namespace {

size_t log_size()
{
    return tk_read_file(LOG).size();
}

bool log_wait(const std::string &needle, size_t from)
{
    return tk_wait_text(LOG, needle, TK_WAIT_MS, from);
}

// Presses key on the board for ms and waits until the menu has received its release;
// the log's size before the press.
size_t press(const std::string &key, int ms)
{
    size_t mark = log_size();
    std::string reply = tk_board("press " + key + " " + std::to_string(ms));
    EXPECT_EQ(reply.rfind("OK", 0), 0u) << reply;
    static const std::map<std::string, int> ids = {{"LEFT_DOWN", 1}, {"LEFT_UP", 2}, {"OK", 3},
                                                    {"RIGHT_DOWN", 4}, {"RIGHT_UP", 5}, {"BACK", 7}};
    std::string released = "key=" + key + "(" + std::to_string(ids.at(key)) + ") state=RELEASED(0)";
    EXPECT_TRUE(log_wait(released, mark)) << released;
    return mark;
}

} // namespace

class MenuApp : public ::testing::Test {
  protected:
    static pid_t sim, devctl, keyboard, panel, menu;
    static void SetUpTestSuite()
    {
        sim = tk_start({"k4x7_sim"}, "/var/log/k4x7_sim.out");
        ASSERT_TRUE(tk_wait_path("/dev/ttyS5"));
        devctl = tk_start({"vq_devctl", "-d", "/dev/ttyS5"}, "/var/log/vq_devctl.out");
        ASSERT_TRUE(tk_wait_syslog("server listening on /tmp/vq_devctl.sock"));
        keyboard = tk_start({"vq_keyboard"}, "/var/log/vq_keyboard.out");
        ASSERT_TRUE(tk_wait_path("/tmp/vq_keyboard.sock"));
        panel = tk_start({"panel_sim"}, "/var/log/panel_sim.out");
        ASSERT_TRUE(tk_wait_path("/board/.frame/snapshot.sock"));
        // A log just past its limit is moved aside at start.
        ASSERT_EQ(tk_write_file(LOG, std::string(262145, 'x')), 0);
        menu = tk_start({"visor_menu_app"});
        ASSERT_GT(menu, 0);
        ASSERT_TRUE(log_wait("[VQKEY] connected via TCP SUBSCRIBE", 0));
    }
    static void TearDownTestSuite()
    {
        for (pid_t p : {menu, panel, keyboard, devctl, sim})
            if (p > 0)
                tk_stop(p);
    }
};
pid_t MenuApp::sim = -1, MenuApp::devctl = -1, MenuApp::keyboard = -1, MenuApp::panel = -1,
      MenuApp::menu = -1;

TEST_F(MenuApp, StartsInWallpaperModeWithItsFifo)
{
    struct stat st;
    ASSERT_EQ(stat(LOG ".old", &st), 0);
    EXPECT_EQ(st.st_size, 262145);
    std::string log = tk_read_file(LOG);
    EXPECT_EQ(log.rfind("\n=== ", 0), 0u);
    for (const char *line : {"[MAIN] PNG decoder registered", "[MAIN] Wallpaper mode: background displayed",
                             "[3D_HW] startup: applied mode_3d=0 (split=0) to FPGA",
                             "[MAIN] Applied saved brightness: 70%", "[FIFO] listening on /tmp/lvgl_input",
                             "[MAIN] keyboard_event_t size = 44 bytes"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    // Start-up order: wallpaper before the FIFO, the FIFO before the loop.
    EXPECT_LT(log.find("Wallpaper mode"), log.find("[FIFO] listening"));
    EXPECT_LT(log.find("[FIFO] listening"), log.find("[MAIN] Entering main loop"));

    ASSERT_EQ(stat("/tmp/lvgl_input", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0666u);
    EXPECT_TRUE(tk_wait_equal(VIDEO_INPUT, "1"));
    EXPECT_FALSE(access(UI_LOCK, F_OK) == 0);
    // Both panels show the bundled wallpaper picture.
    long want = png_pixel("/oem/usr/share/visor-menu-app/background_1920x1080.png", 400, 300);
    ASSERT_GE(want, 0);
    EXPECT_TRUE(snapshot_wait("/tmp/wallpaper.png", 400, 300, want));
    EXPECT_TRUE(near_colour(png_pixel("/tmp/wallpaper.png", 1920 + 400, 300), want));
}

TEST_F(MenuApp, FirstShortOkEntersTheMenuAndBackHoldLeavesIt)
{
    size_t mark = press("OK", 200);
    ASSERT_TRUE(log_wait("[MAIN] enter_menu (inited=0)", mark));
    ASSERT_TRUE(log_wait("[APP] app_init complete", mark));
    EXPECT_TRUE(log_wait("[NAV] APP_INIT -> state=MAIN_MENU main[0]=", mark));
    EXPECT_TRUE(tk_wait_path(UI_LOCK));
    EXPECT_EQ(tk_read_file(UI_LOCK), "visor-menu\n");
    // The menu panel covers the wallpaper in the middle of both panels.
    long wallpaper = png_pixel("/oem/usr/share/visor-menu-app/background_1920x1080.png", 960, 540);
    ASSERT_TRUE(snapshot_wait("/tmp/menu.png", 960, 540, wallpaper, true));
    EXPECT_EQ(png_pixel("/tmp/menu.png", 1920 + 960, 540), png_pixel("/tmp/menu.png", 960, 540));

    // A short arrow release in the menu becomes an LVGL key.
    mark = press("LEFT_DOWN", 200);
    EXPECT_TRUE(log_wait("[VQKEY] -> injecting lv_key=18 into app", mark));

    // BACK held: the menu is left, the input toggled, the release swallowed.
    mark = press("BACK", 2600);
    ASSERT_TRUE(log_wait("[MAIN] BACK held 2000ms in MENU -> exit menu before toggle", mark));
    EXPECT_TRUE(log_wait("[MAIN] toggle video_input: 1 -> 0", mark));
    EXPECT_TRUE(tk_wait_path(UI_LOCK, false));
    EXPECT_TRUE(tk_wait_equal(VIDEO_INPUT, "0"));
    std::string part = tk_read_file(LOG).substr(mark);
    EXPECT_EQ(part.find("injecting lv_key=27"), std::string::npos);

    // BACK held in wallpaper mode only toggles back, to the wallpaper.
    mark = press("BACK", 2600);
    ASSERT_TRUE(log_wait("[MAIN] toggle video_input: 0 -> 1", mark));
    EXPECT_TRUE(tk_wait_equal(VIDEO_INPUT, "1"));
    part = tk_read_file(LOG).substr(mark);
    EXPECT_EQ(part.find("in MENU"), std::string::npos);
    EXPECT_TRUE(snapshot_wait("/tmp/wallpaper_after_menu.png", 960, 540, wallpaper));
    EXPECT_TRUE(near_colour(png_pixel("/tmp/wallpaper_after_menu.png", 1920 + 960, 540), wallpaper));

    // The second OK shows the menu again without building it.
    mark = press("OK", 200);
    ASSERT_TRUE(log_wait("[MAIN] enter_menu (inited=1)", mark));
    EXPECT_TRUE(tk_wait_path(UI_LOCK));
    mark = press("BACK", 2600);
    ASSERT_TRUE(log_wait("[MAIN] toggle video_input: 1 -> 0", mark));
    mark = press("BACK", 2600);
    ASSERT_TRUE(log_wait("[MAIN] toggle video_input: 0 -> 1", mark));
}

TEST_F(MenuApp, OkHoldOpensTheDiopterScreenAndShortOkLeavesIt)
{
    size_t mark = press("OK", 2600);
    ASSERT_TRUE(log_wait("[MAIN] OK held 2000ms -> DIOPTER (from state=0)", mark));
    EXPECT_TRUE(tk_wait_path(UI_LOCK));
    // The diopter screen's picture fills the panels.
    long diopter = png_pixel("/oem/usr/share/visor-menu-app/diopter_bg_1920x1080.png", 960, 850);
    ASSERT_GE(diopter, 0);
    EXPECT_TRUE(snapshot_wait("/tmp/diopter.png", 960, 850, diopter));
    EXPECT_EQ(tk_read_file(LOG).substr(mark).find("enter_menu"), std::string::npos);

    // Arrow keys act on their press, once per press.
    mark = press("RIGHT_UP", 1200);
    std::string part = tk_read_file(LOG).substr(mark);
    size_t first = part.find("[DIOPTER] key -> R eye + (state=1)");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(part.find("[DIOPTER] key -> R eye +", first + 1), std::string::npos);

    mark = press("OK", 200);
    ASSERT_TRUE(log_wait("[DIOPTER] exit key pressed", mark));
    EXPECT_TRUE(log_wait("[MAIN] app_request_exit -> WALLPAPER", mark));
    EXPECT_TRUE(tk_wait_path(UI_LOCK, false));
}

TEST_F(MenuApp, FifoTokensInjectKeysAndSwitchTheLedSetting)
{
    size_t mark = log_size();
    ASSERT_EQ(tk_sh("printf 'up\\ndown\\nbogus LED_OFF\\n' > /tmp/lvgl_input"), 0);
    ASSERT_TRUE(log_wait("[FIFO] LED_OFF → updating settings", mark));
    std::string part = tk_read_file(LOG).substr(mark);
    EXPECT_NE(part.find("[FIFO] injecting key 'up' (17)"), std::string::npos);
    EXPECT_LT(part.find("'up' (17)"), part.find("[FIFO] injecting key 'down' (18)"));
    EXPECT_EQ(part.find("bogus"), std::string::npos);
    EXPECT_TRUE(tk_wait_text("/userdata/visor_menu_settings.json", "\"led_enabled\": false"));

    // The same token again leaves the file alone.
    struct stat before, after;
    ASSERT_EQ(stat("/userdata/visor_menu_settings.json", &before), 0);
    mark = log_size();
    ASSERT_EQ(tk_sh("echo LED_OFF > /tmp/lvgl_input"), 0);
    ASSERT_TRUE(log_wait("[FIFO] LED_OFF → updating settings", mark));
    ASSERT_EQ(stat("/userdata/visor_menu_settings.json", &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);

    mark = log_size();
    ASSERT_EQ(tk_sh("echo LED_ON > /tmp/lvgl_input"), 0);
    ASSERT_TRUE(log_wait("[FIFO] LED_ON → updating settings", mark));
    EXPECT_TRUE(tk_wait_text("/userdata/visor_menu_settings.json", "\"led_enabled\": true"));
}

TEST_F(MenuApp, SubscribesAgainAfterTheKeyDaemonRestarts)
{
    size_t mark = log_size();
    ASSERT_EQ(tk_exit_code(tk_stop(keyboard)), 0);
    ASSERT_TRUE(log_wait("server disconnected", mark));
    ASSERT_TRUE(log_wait("[VQKEY] tcp_subscribe: connect failed", mark));
    keyboard = tk_start({"vq_keyboard"}, "/var/log/vq_keyboard.out");
    ASSERT_TRUE(log_wait("[VQKEY] connected via TCP SUBSCRIBE", mark));
    mark = press("OK", 200);
    ASSERT_TRUE(log_wait("[MAIN] enter_menu (inited=1)", mark));
    mark = press("BACK", 2600);
    ASSERT_TRUE(log_wait("[MAIN] enter_wallpaper (from 1)", mark));
    press("BACK", 2600); // the input back to the SoC output
}

// The stop leaves the panels as they were: the display is not released.
TEST_F(MenuApp, SigtermEndsWithStatusZeroAndLeavesTheFifoAndThePicture)
{
    long shown = snapshot_pixel("/tmp/before_stop.png", 400, 300);
    ASSERT_GE(shown, 0);
    size_t mark = log_size();
    EXPECT_EQ(tk_exit_code(tk_stop(menu)), 0);
    menu = -1;
    EXPECT_TRUE(log_wait("[MAIN] exiting, vq_dispatcher will handle FPGA switch", mark));
    struct stat st;
    ASSERT_EQ(stat("/tmp/lvgl_input", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(near_colour(snapshot_pixel("/tmp/after_stop.png", 400, 300), shown));
}
