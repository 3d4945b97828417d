// The MMI page inside visor_menu_app on the board: the factory row opens it, presses of
// the real buttons reach the key test through the app's key hook, and the playback test
// hands the display to dvr_player and takes display and keys back when it ends.
#include "testkit.h"
#include "vendor_storage.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#define LOG "/userdata/visor_menu.log"

namespace {

size_t log_size() { return tk_read_file(LOG).size(); }

bool log_wait(const std::string &needle, size_t from) { return tk_wait_text(LOG, needle, TK_WAIT_MS, from); }

size_t fifo_send(const std::string &tokens)
{
    size_t mark = log_size();
    int fd = open("/tmp/lvgl_input", O_WRONLY | O_NONBLOCK);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, tokens.data(), tokens.size()), (ssize_t)tokens.size());
    close(fd);
    return mark;
}

// A 200 ms press of a button; wait for its release before the next press of it.
size_t press(const char *key)
{
    size_t mark = log_size();
    EXPECT_EQ(tk_board(std::string("press ") + key + " 200").rfind("OK", 0), 0u) << key;
    return mark;
}

} // namespace

class MenuMmi : public ::testing::Test {
  protected:
    static pid_t card, keyboard, panel, menu;
    static void SetUpTestSuite()
    {
        ASSERT_EQ(vq_vendor_set_in_factory(1), 0);
        card = tk_start({"sd_sim"});
        ASSERT_TRUE(tk_wait_path("/board/.frame/sd.sock"));
        ASSERT_EQ(tk_board("sd insert 300").rfind("OK", 0), 0u);
        ASSERT_EQ(tk_sh("mount -t vfat /dev/mmcblk1p1 /mnt/sdcard && mkdir -p /mnt/sdcard/video"), 0);
        keyboard = tk_start({"vq_keyboard"}, "/var/log/vq_keyboard.out");
        ASSERT_TRUE(tk_wait_path("/tmp/vq_keyboard.sock"));
        panel = tk_start({"panel_sim"}, "/var/log/panel_sim.out");
        ASSERT_TRUE(tk_wait_path("/board/.frame/snapshot.sock"));
        menu = tk_start({"visor_menu_app"});
        ASSERT_TRUE(log_wait("[VQKEY] connected via TCP SUBSCRIBE", 0));
        size_t mark = press("OK");
        ASSERT_TRUE(log_wait("[APP] app_init complete", mark));
        // System tab, its last row (shown with the factory flag), the page.
        mark = fifo_send("down down down enter\n");
        ASSERT_TRUE(log_wait("state=SUB_MENU main[3]", mark));
        mark = fifo_send("down down down down down down down down\n");
        ASSERT_TRUE(log_wait("main[3]", mark) && log_wait("sub[8]=", mark));
        mark = fifo_send("enter\n");
        ASSERT_TRUE(log_wait("state=PAGE main[3]", mark));
    }
    static void TearDownTestSuite()
    {
        for (pid_t p : {menu, panel, keyboard})
            if (p > 0)
                tk_stop(p);
        tk_sh("umount /mnt/sdcard");
        if (card > 0)
            tk_stop(card);
    }
};
pid_t MenuMmi::card = -1, MenuMmi::keyboard = -1, MenuMmi::panel = -1, MenuMmi::menu = -1;

TEST_F(MenuMmi, ButtonsReachTheKeyTest)
{
    size_t mark = fifo_send("enter\n");
    ASSERT_TRUE(log_wait("[VQKEY] key_test_cb set to", mark));
    mark = press("REC");
    EXPECT_TRUE(log_wait("[mmi] key test: REC(8) -> OK", mark));
    mark = press("BACK");
    EXPECT_TRUE(log_wait("[mmi] key test: BACK(7) -> OK", mark));
    ASSERT_TRUE(log_wait("injecting lv_key=27", mark)); // released: the page ignores this ESC
    mark = press("BACK");
    EXPECT_TRUE(log_wait("[mmi] key test: BACK pressed again, exit armed", mark));
    EXPECT_TRUE(log_wait("[VQKEY] key_test_cb set to (nil)", mark)); // its release left the test
}

TEST_F(MenuMmi, PlaybackHandsTheDisplayOverAndTakesItBack)
{
    size_t mark = fifo_send("down down down down enter\n");
    ASSERT_TRUE(log_wait("[mmi] releasing display for SoC playback...", mark));
    ASSERT_TRUE(log_wait("[mmi] dvr_player exited", mark)); // no clip on the card: the player ends
    ASSERT_TRUE(log_wait("[mmi] disp_init returned 0", mark));
    ASSERT_TRUE(log_wait("[VQKEY] force_reconnect: subscribed", mark));
    ASSERT_TRUE(log_wait("[mmi] SoC playback done", mark));
    // The menu is back with its keys: a press reaches the page again.
    mark = fifo_send("enter\n");
    ASSERT_TRUE(log_wait("[VQKEY] key_test_cb set to", mark));
    mark = press("BACK");
    ASSERT_TRUE(log_wait("injecting lv_key=27", mark));
    mark = press("BACK");
    EXPECT_TRUE(log_wait("[mmi] key test: BACK pressed again, exit armed", mark));
}
