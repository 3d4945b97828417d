// visor_menu_app on a booted board (the service watchdog starts the key daemon and the
// menu): the key daemon killed while a button is held, in wallpaper mode and on the Video
// list. The held key is taken as released without its hold action, and once the
// watchdog has started the key daemon again the buttons work as before.
#include "testkit.h"

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#define LOG "/userdata/visor_menu.log"
#define VIDEO_INPUT "/sys/bus/spi/devices/spi0.0/video_input"
#define KEY_ADC "/sys/bus/iio/devices/iio:device0/in_voltage0_raw"
#define KEYBOARD_INSTALLED "/oem/usr/bin/vq_keyboard"
#define KEYBOARD_HELD_OFF "/tmp/stub/vq_keyboard"
// The menu times a hold from the press it has read; a busy machine can delay that read.
#define HOLD_PAST_MS 2000
#define VIDEO_FILE "/mnt/sdcard/video/260101_1200_000.mp4"

namespace {

size_t log_size() { return tk_read_file(LOG).size(); }

bool log_wait(const std::string &needle, size_t from, int timeout_ms = TK_WAIT_MS)
{
    return tk_wait_text(LOG, needle, timeout_ms, from);
}

pid_t pid_of(const std::string &name)
{
    pid_t pid = (pid_t)atol(tk_read_file("/var/run/" + name + ".pid").c_str());
    return pid > 1 ? pid : -1;
}

// The board has let the button go: its ADC channel reads 0 again.
bool button_up()
{
    for (int waited = 0; waited < TK_WAIT_MS; waited += 50) {
        std::string level = tk_read_file(KEY_ADC);
        if (!level.empty() && atoi(level.c_str()) == 0)
            return true;
        usleep(50 * 1000);
    }
    return false;
}

// Kills the key daemon while the menu holds KEY's press (the board holds the button for
// 3 s) and keeps the watchdog from starting it again until the button is up and past the
// hold's threshold; the menu's log from the press on.
std::string kill_key_daemon_during_press(const char *key, const std::string &pressed_line)
{
    size_t mark = log_size();
    EXPECT_EQ(tk_board(std::string("press ") + key + " 3000").rfind("OK", 0), 0u);
    EXPECT_TRUE(log_wait(pressed_line, mark));
    pid_t keyboard = pid_of("vq_keyboard");
    EXPECT_GT(keyboard, 1);
    EXPECT_EQ(mount(KEYBOARD_HELD_OFF, KEYBOARD_INSTALLED, nullptr, MS_BIND, nullptr), 0);
    if (keyboard > 1)
        kill(keyboard, SIGKILL);
    EXPECT_TRUE(log_wait("[VQKEY] recv returned 0 -> server disconnected", mark));
    EXPECT_TRUE(log_wait("[VQKEY] connection lost with 1 key(s) held: taken as released", mark));
    EXPECT_TRUE(button_up());
    usleep((2000 + HOLD_PAST_MS) * 1000);
    return tk_read_file(LOG).substr(mark);
}

// Lets the watchdog start the key daemon again; true once the menu has subscribed.
bool key_daemon_back(size_t mark)
{
    EXPECT_EQ(umount(KEYBOARD_INSTALLED), 0);
    // The watchdog restarts a service at most once every 10 s, checking every 5 s.
    return log_wait("[VQKEY] connected via TCP SUBSCRIBE", mark, 15000 + TK_WAIT_MS);
}

const char *const services[] = {"vq_devctl", "vq_esp82_daemon", "vq_keyboard",
                                "vq_rgbled", "vq_fpga_link_mon", "visor_menu_app"};

} // namespace

class MenuKeyLoss : public ::testing::Test {
  protected:
    static pid_t sim, panel, watchdog;
    static void SetUpTestSuite()
    {
        tk_sh("mkdir -p /tmp/stub");
        ASSERT_EQ(tk_write_file(KEYBOARD_HELD_OFF, "not a program\n"), 0);
        chmod(KEYBOARD_HELD_OFF, 0644);
        sim = tk_start_peer({"k4x7_sim"}, "/dev/ttyS5", "/var/log/k4x7_sim.out");
        panel = tk_start_peer({"panel_sim"}, "/board/.frame/snapshot.sock", "/var/log/panel_sim.out");
        watchdog = tk_start({"vq_watchdog"}, "/var/log/vq_watchdog.out");
        ASSERT_GT(watchdog, 1);
        // The watchdog's first pass comes 5 s after its start; the menu's start is slow on
        // a busy machine.
        ASSERT_TRUE(log_wait("[VQKEY] connected via TCP SUBSCRIBE", 0, 5000 + 4 * TK_WAIT_MS));
    }
    static void TearDownTestSuite()
    {
        umount(KEYBOARD_INSTALLED);
        tk_stop(watchdog); // first, so that it starts nothing again
        for (const char *name : services) {
            pid_t pid = pid_of(name); // not the test's children: the board ends what is left
            if (pid > 1)
                kill(pid, SIGTERM);
        }
        tk_stop(panel);
        tk_stop(sim);
    }
};
pid_t MenuKeyLoss::sim = -1, MenuKeyLoss::panel = -1, MenuKeyLoss::watchdog = -1;

// OK and BACK held in wallpaper mode with the live feed shown, the key daemon killed while
// they are down and the button let go 3 s after its press: no diopter screen, the live
// feed still shown, and the menu still in wallpaper mode, where a short OK press opens
// the menu once the watchdog has started the key daemon again. The key daemon is kept
// from starting until the button is up, so that the new daemon does not see the hold.
TEST_F(MenuKeyLoss, KeyDaemonKilledDuringAPressFiresNoHold)
{
    struct {
        const char *key;
        const char *pressed; // the menu's line for the press
    } cases[] = {
        {"OK", "key=OK(3) state=PRESSED(1)"},
        {"BACK", "key=BACK(7) state=PRESSED(1)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        // The wallpaper has given way to the live feed of the video link.
        ASSERT_TRUE(tk_wait_equal(VIDEO_INPUT, "0"));
        size_t mark = log_size();
        std::string part = kill_key_daemon_during_press(c.key, c.pressed);
        EXPECT_EQ(part.find("-> DIOPTER"), std::string::npos) << part;
        EXPECT_EQ(part.find("toggle video_input"), std::string::npos) << part;
        EXPECT_EQ(tk_read_file(VIDEO_INPUT), "0");
        EXPECT_EQ(part.find("enter_menu"), std::string::npos) << part;

        ASSERT_TRUE(key_daemon_back(mark)) << tk_read_file(LOG).substr(mark);
        size_t pressed = log_size();
        ASSERT_EQ(tk_board("press OK 200").rfind("OK", 0), 0u);
        EXPECT_TRUE(log_wait("[MAIN] enter_menu", pressed)) << tk_read_file(LOG).substr(pressed);
        // Back to the wallpaper for the next case.
        size_t left = log_size();
        ASSERT_EQ(tk_sh("echo esc > /tmp/lvgl_input"), 0);
        ASSERT_TRUE(log_wait("[MAIN] enter_wallpaper (from 1)", left));
    }
}

// OK held on a recording of the Video list, the key daemon killed while it is down: no
// delete dialog, the recording still there and not played, the Video list still shown.
TEST_F(MenuKeyLoss, KeyDaemonKilledDuringAnOkOnTheVideoListDeletesNothing)
{
    pid_t card = tk_start_peer({"sd_sim"}, "/board/.frame/sd.sock");
    ASSERT_GT(card, 1);
    ASSERT_EQ(tk_board("sd insert 300").rfind("OK", 0), 0u);
    ASSERT_EQ(tk_sh("mount -t vfat /dev/mmcblk1p1 /mnt/sdcard && mkdir -p /mnt/sdcard/video"), 0);
    std::string clip(65536, '\0');
    clip.replace(4, 4, "ftyp");
    ASSERT_EQ(tk_write_file(VIDEO_FILE, clip), 0);
    size_t mark = log_size();
    ASSERT_EQ(tk_board("press OK 200").rfind("OK", 0), 0u);
    ASSERT_TRUE(log_wait("[MAIN] enter_menu", mark));
    ASSERT_EQ(tk_sh("echo down down > /tmp/lvgl_input"), 0);
    ASSERT_TRUE(log_wait("state=MAIN_MENU main[2]", mark));
    ASSERT_EQ(tk_sh("echo enter > /tmp/lvgl_input"), 0);
    ASSERT_TRUE(log_wait("state=SUB_MENU main[2]", mark));

    mark = log_size();
    std::string part = kill_key_daemon_during_press("OK", "key=OK(3) state=PRESSED(1)");
    EXPECT_EQ(part.find("[MAIN] OK held 1500ms"), std::string::npos) << part;
    EXPECT_EQ(part.find("del_dialog: shown"), std::string::npos) << part;
    EXPECT_EQ(part.find("launching dvr_player"), std::string::npos) << part;
    EXPECT_EQ(access(VIDEO_FILE, F_OK), 0);
    ASSERT_TRUE(key_daemon_back(mark)) << tk_read_file(LOG).substr(mark);
    // The list still has the keys: ESC leaves it for the tab bar.
    size_t left = log_size();
    ASSERT_EQ(tk_sh("echo esc > /tmp/lvgl_input"), 0);
    EXPECT_TRUE(log_wait("ESC->MAIN", left));
    tk_sh("umount /mnt/sdcard");
    tk_board("sd remove");
    tk_stop(card);
}
