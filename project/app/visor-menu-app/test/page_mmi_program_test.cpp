// The MMI page inside visor_menu_app on the board: the factory row opens it, presses of
// the real buttons reach the key test through the app's key hook, and the playback test
// hands the display to dvr_player and takes display and keys back when it ends.
#include "menu_program.h"
#include "testkit.h"
#include "vendor_storage.h"

#include <gtest/gtest.h>
#include <string>

class MenuMmi : public ::testing::Test {
  protected:
    static menu_program_t program;
    static void SetUpTestSuite()
    {
        ASSERT_EQ(vq_vendor_set_in_factory(1), 0);
        ASSERT_EQ(menu_program_start(&program), 0);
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
