// Playback and the Video list's dialogs of visor_menu_app on the board: the file check
// before the player, a player that refuses the file, the toast and its BACK, and the
// delete dialog with "Cancel" first and "OK" deleting the recording.
#include "menu_program.h"
#include "testkit.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#define LOG MENU_PROGRAM_LOG
#define VIDEO_DIR "/mnt/sdcard/video/"

namespace {

// A recording-like file of size bytes, "ftyp" at offset 4 when with_ftyp.
void video_write(const std::string &name, size_t size, bool with_ftyp)
{
    std::string data(size, '\0');
    if (with_ftyp)
        data.replace(4, 4, "ftyp");
    ASSERT_EQ(tk_write_file(VIDEO_DIR + name, data), 0);
}

} // namespace

class MenuPlayback : public ::testing::Test {
  protected:
    static menu_program_t program;
    static void SetUpTestSuite() { ASSERT_EQ(menu_program_start(&program), 0); }
    static void TearDownTestSuite() { menu_program_stop(&program); }
    static bool on_video_tab;
    // To the Video list's first row: from the first tab at the start, then from the
    // Video tab that each case leaves the menu on.
    void open_video_list()
    {
        if (!on_video_tab)
            menu_fifo_send("down down\n");
        on_video_tab = true;
        // The list enters only once its 2000 ms rescan has seen the new files.
        bool entered = false;
        for (int i = 0; i < 30 && !entered; i++) {
            size_t mark = menu_fifo_send("enter\n");
            entered = tk_wait_text(LOG, "state=SUB_MENU main[2]", 1000, mark);
        }
        ASSERT_TRUE(entered);
    }
    void leave_to_main_menu()
    {
        size_t mark = menu_fifo_send("esc\n");
        ASSERT_TRUE(menu_log_wait("ESC->MAIN", mark));
    }
};
bool MenuPlayback::on_video_tab = false;
menu_program_t MenuPlayback::program;

TEST_F(MenuPlayback, RefusedFilesEndInTheCorruptToast)
{
    struct {
        const char *name;
        size_t size;
        bool ftyp;
        const char *log; // what refused it
    } cases[] = {
        {"260101_1200_000.mp4", 65536, true, "[APP] dvr_player exited status=768"},        // the player refuses: 3
        {"260101_1200_001.mp4", 65536, false, "missing ftyp, refusing"},                    // no ftyp
    };
    for (const auto &c : cases) {
        tk_sh("rm -f " VIDEO_DIR "*");
        video_write(c.name, c.size, c.ftyp);
        open_video_list();
        size_t mark = menu_fifo_send("enter\n");
        ASSERT_TRUE(menu_log_wait(std::string("[NAV] ENTER: play video[0] = " VIDEO_DIR) + c.name, mark)) << c.name;
        EXPECT_TRUE(menu_log_wait(c.log, mark)) << c.name;
        ASSERT_TRUE(menu_log_wait("[APP] sd_toast: shown -> \"Video cannot be played\nFile may be corrupted\"", mark));
        // While the toast is shown only BACK acts.
        mark = menu_fifo_send("enter\n");
        ASSERT_TRUE(menu_log_wait("[APP] app_inject_key: key=10", mark));
        usleep(200 * 1000);
        EXPECT_EQ(tk_read_file(LOG).find("play video", mark), std::string::npos);
        mark = menu_fifo_send("esc\n");
        ASSERT_TRUE(menu_log_wait("[APP] sd_toast: dismissed", mark));
        leave_to_main_menu();
    }
}

TEST_F(MenuPlayback, TooSmallFileNeverStartsThePlayer)
{
    tk_sh("rm -f " VIDEO_DIR "*");
    // Listed files need 64 KiB, so the file shrinks after the list has seen it.
    video_write("260101_1300_000.mp4", 65536, true);
    open_video_list();
    ASSERT_EQ(truncate(VIDEO_DIR "260101_1300_000.mp4", 65535), 0);
    size_t mark = menu_fifo_send("enter\n");
    ASSERT_TRUE(menu_log_wait("is 65535 bytes (< 64 KB), refusing", mark));
    ASSERT_TRUE(menu_log_wait("[APP] fpv preflight FAILED, showing toast", mark));
    EXPECT_EQ(tk_read_file(LOG).find("[APP] releasing display...", mark), std::string::npos);
    menu_fifo_send("esc\n");
    ASSERT_TRUE(menu_log_wait("[APP] sd_toast: dismissed", mark));
    leave_to_main_menu();
}

TEST_F(MenuPlayback, DeleteDialogCancelsFirstThenDeletes)
{
    tk_sh("rm -f " VIDEO_DIR "*");
    video_write("260101_1400_000.mp4", 65536, true);
    video_write("260101_1400_001.mp4", 65536, true);
    open_video_list();
    size_t mark = menu_fifo_send("down delete\n");
    ASSERT_TRUE(menu_log_wait("[APP] del_dialog: shown for video[1]", mark));
    mark = menu_fifo_send("enter\n"); // "Cancel" is selected
    ASSERT_TRUE(menu_log_wait("[APP] del_dialog: dismissed", mark));
    EXPECT_EQ(access(VIDEO_DIR "260101_1400_000.mp4", F_OK), 0);
    EXPECT_EQ(access(VIDEO_DIR "260101_1400_001.mp4", F_OK), 0);

    // Newest first: row 1 is the older recording; deleting the last row keeps sub on the new last.
    mark = menu_fifo_send("delete up enter\n");
    ASSERT_TRUE(menu_log_wait("[APP] video deleted OK", mark));
    EXPECT_EQ(access(VIDEO_DIR "260101_1400_000.mp4", F_OK), -1);
    EXPECT_EQ(access(VIDEO_DIR "260101_1400_001.mp4", F_OK), 0);
    mark = menu_fifo_send("enter\n");
    EXPECT_TRUE(menu_log_wait("[NAV] ENTER: play video[0] = " VIDEO_DIR "260101_1400_001.mp4", mark));
    ASSERT_TRUE(menu_log_wait("[APP] sd_toast: shown", mark));
    menu_fifo_send("esc\n");
    ASSERT_TRUE(menu_log_wait("[APP] sd_toast: dismissed", mark));
    leave_to_main_menu();
}
