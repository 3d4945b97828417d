// Playback and the Video list's dialogs of visor_menu_app on the board: the file check
// before the player, the player's exit statuses as toasts (with and without the recorder
// holding the file) and the 2D restore after playback, the toast and its BACK, and the
// delete dialog with "Cancel" first and "OK" deleting the recording, the OK holds on a
// video row and elsewhere, the overlays left with the menu, the thumbnails only while the
// menu shows them (not under the diopter screen), the key records thrown away after a
// slow dispatch, the display set up late after playback and the hand-back then, and the
// menu ended while it plays (SIGTERM, SIGKILL). The menu speaks its default language,
// Simplified Chinese.
#include "fake_server.h"
#include "menu_program.h"
#include "panel_snapshot.h"
#include "testkit.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#define LOG MENU_PROGRAM_LOG
#define VIDEO_DIR "/mnt/sdcard/video/"
#define SPLIT_ENABLE "/sys/bus/spi/devices/spi0.0/split_enable"
#define TOAST_CORRUPT "视频无法播放\n文件已损坏或格式不支持"
#define TOAST_RECORDING "视频无法播放\n可能正在录制中"
#define TOAST_SD_GONE "SD卡已拔出"

namespace {

// A recording-like file of size bytes, "ftyp" at offset 4 when with_ftyp.
void video_write(const std::string &name, size_t size, bool with_ftyp)
{
    std::string data(size, '\0');
    if (with_ftyp)
        data.replace(4, 4, "ftyp");
    ASSERT_EQ(tk_write_file(VIDEO_DIR + name, data), 0);
}

std::string toast_line(const char *text)
{
    return std::string("[APP] sd_toast: shown -> \"") + text + "\"";
}

// A stand-in for the player over the installed one: it notes its arguments and ends
// with the status named in /tmp/player_exit ("kill": killed by SIGKILL).
#define PLAYER_INSTALLED "/oem/usr/bin/dvr_player"
#define PLAYER_STUB "/tmp/stub/dvr_player"
#define PLAYER_EXIT "/tmp/player_exit"
#define PLAYER_ARGS "/tmp/player_args"

#define STUB_EXITS "code=$(cat " PLAYER_EXIT ")\n[ \"$code\" = kill ] && kill -9 $$\nexit $code\n"
// One that stays until it is signalled, its pid in PLAYER_PID.
#define PLAYER_PID "/tmp/player_pid"
#define STUB_STAYS "echo $$ > " PLAYER_PID ".new && mv " PLAYER_PID ".new " PLAYER_PID "\nexec sleep 600\n"

struct stub_player_t {
    explicit stub_player_t(const char *then = STUB_EXITS)
    {
        tk_sh("mkdir -p /tmp/stub; rm -f " PLAYER_ARGS " " PLAYER_PID);
        EXPECT_EQ(tk_write_file(PLAYER_STUB, std::string("#!/bin/sh\necho \"$0 $*\" >> " PLAYER_ARGS "\n") + then),
                  0);
        chmod(PLAYER_STUB, 0755);
        EXPECT_EQ(tk_sh("mount --bind " PLAYER_STUB " " PLAYER_INSTALLED), 0);
    }
    ~stub_player_t() { tk_sh("umount " PLAYER_INSTALLED); }
};

// A recorder stand-in under the recorder's name that holds path open.
#define REC_STUB "/tmp/stub/vq_rec_daemon"
#define REC_READY "/tmp/rec_ready"

// Held keys go 2000 ms past their threshold: the menu times a hold from the press it
// has read, and a busy machine can delay that read by well over the half second a
// shorter hold would leave.
#define HOLD_PAST_MS 2000

pid_t recorder_start(const std::string &path)
{
    tk_sh("mkdir -p /tmp/stub; rm -f " REC_READY);
    EXPECT_EQ(tk_write_file(REC_STUB, "#!/bin/sh\nexec 3< \"$1\"\necho ready > " REC_READY "\n"
                                      "while :; do sleep 1 & wait $!; done\n"),
              0);
    chmod(REC_STUB, 0755);
    pid_t pid = tk_start({REC_STUB, path});
    EXPECT_TRUE(tk_wait_text(REC_READY, "ready"));
    return pid;
}

} // namespace

class MenuPlayback : public ::testing::Test {
  protected:
    static menu_program_t program;
    static void SetUpTestSuite() { ASSERT_EQ(menu_program_start(&program), 0); }
    static void TearDownTestSuite() { menu_program_stop(&program); }
    static bool on_video_tab;
    // Clears the card's video folder; the log's size before, for open_video_list.
    size_t videos_clear()
    {
        size_t mark = menu_log_size();
        tk_sh("rm -f " VIDEO_DIR "*");
        return mark;
    }
    // To the Video list's first row once the list (rescanned when the tab is drawn and
    // every 2000 ms) holds count recordings written after mark; names are never reused,
    // so the list always changes.
    void open_video_list(int count, size_t mark)
    {
        if (!on_video_tab)
            menu_fifo_send("down down\n");
        on_video_tab = true;
        ASSERT_TRUE(menu_log_wait("[VIDEO] list changed: count=" + std::to_string(count) + ",", mark));
        size_t entered = menu_fifo_send("enter\n");
        ASSERT_TRUE(menu_log_wait("state=SUB_MENU main[2]", entered));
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
        size_t listed = videos_clear();
        video_write(c.name, c.size, c.ftyp);
        open_video_list(1, listed);
        size_t mark = menu_fifo_send("enter\n");
        ASSERT_TRUE(menu_log_wait(std::string("[NAV] ENTER: play video[0] = " VIDEO_DIR) + c.name, mark)) << c.name;
        EXPECT_TRUE(menu_log_wait(c.log, mark)) << c.name;
        ASSERT_TRUE(menu_log_wait(toast_line(TOAST_CORRUPT), mark));
        // While the toast is shown only BACK acts: the ENTER before it plays nothing.
        mark = menu_fifo_send("enter\n");
        menu_fifo_send("esc\n");
        ASSERT_TRUE(menu_log_wait("[APP] sd_toast: dismissed", mark));
        EXPECT_EQ(tk_read_file(LOG).find("play video", mark), std::string::npos);
        leave_to_main_menu();
    }
}

TEST_F(MenuPlayback, TooSmallFileNeverStartsThePlayer)
{
    size_t listed = videos_clear();
    // Listed files need 64 KiB, so the file shrinks after the list has seen it.
    video_write("260101_1300_000.mp4", 65536, true);
    open_video_list(1, listed);
    ASSERT_EQ(truncate(VIDEO_DIR "260101_1300_000.mp4", 65535), 0);
    size_t mark = menu_fifo_send("enter\n");
    ASSERT_TRUE(menu_log_wait("is 65535 bytes (< 64 KB), refusing", mark));
    ASSERT_TRUE(menu_log_wait("[APP] fpv preflight FAILED, showing toast", mark));
    EXPECT_EQ(tk_read_file(LOG).find("[APP] releasing display...", mark), std::string::npos);
    EXPECT_TRUE(menu_log_wait(toast_line(TOAST_CORRUPT), mark));
    menu_fifo_send("esc\n");
    ASSERT_TRUE(menu_log_wait("[APP] sd_toast: dismissed", mark));
    leave_to_main_menu();
}

// The player's end as the menu tells it, and the FPGA back in 2D after playback in 3D
// (one SET_3D_MODE request with 0 to device control).
TEST_F(MenuPlayback, ExitStatusesBecomeToastsAnd3dIsRestored)
{
    fake_server_t devctl;
    ASSERT_EQ(fake_server_start(&devctl, "/tmp/vq_devctl.sock", 88), 0);
    std::string ok(68, '\0'); // result 0
    fake_server_set_reply(&devctl, ok.data(), ok.size());
    stub_player_t player;
    enum { NONE, THIS_FILE, OTHER_FILE };
    struct {
        const char *what;
        const char *exit;
        int recorder; // what the recorder holds
        bool split;   // 3D on while playing
        const char *toast; // null: none
    } cases[] = {
        {"card gone", "2", NONE, false, TOAST_SD_GONE},
        {"card gone while recording it", "2", THIS_FILE, false, TOAST_SD_GONE},
        {"refused", "3", NONE, false, TOAST_CORRUPT},
        {"refused while recording it", "3", THIS_FILE, false, TOAST_RECORDING},
        {"refused while recording another", "3", OTHER_FILE, false, TOAST_CORRUPT},
        {"left with BACK in 3D", "0", NONE, true, nullptr},
        {"usage", "1", NONE, false, nullptr},
        {"killed", "kill", NONE, true, nullptr},
        {"not executable", "noexec", NONE, false, nullptr},
    };
    // The menu screen, as app_init logged it at the menu's start.
    std::string log = tk_read_file(LOG);
    size_t got = log.rfind("[APP] Got screen: ");
    ASSERT_NE(got, std::string::npos);
    std::string screen = log.substr(got + 18, log.find('\n', got) - got - 18);
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        char name[32];
        snprintf(name, sizeof name, "260101_1500_%03d.mp4", n++);
        size_t listed = videos_clear();
        video_write(name, 65536, true);
        video_write("260101_0900_000.mp4", 65536, true); // older: listed after it
        open_video_list(2, listed);
        pid_t rec = -1;
        if (c.recorder != NONE)
            rec = recorder_start(std::string(VIDEO_DIR) + (c.recorder == THIS_FILE ? name : "260101_0900_000.mp4"));
        ASSERT_EQ(tk_write_file(PLAYER_EXIT, c.exit), 0);
        bool runs = std::string(c.exit) != "noexec";
        chmod(PLAYER_STUB, runs ? 0755 : 0644);
        ASSERT_EQ(tk_write_file(SPLIT_ENABLE, c.split ? "1\n" : "0\n"), 0);
        int requests = fake_server_connections(&devctl);

        size_t mark = menu_fifo_send("enter\n");
        ASSERT_TRUE(menu_log_wait("[APP] launch_dvr_player done", mark));
        // The ESC after playback is handled on a later pass: the log then holds all of it.
        size_t after = menu_fifo_send("esc\n");
        ASSERT_TRUE(menu_log_wait(c.toast ? "[APP] sd_toast: dismissed" : "ESC->MAIN", after));
        std::string part = tk_read_file(LOG).substr(mark);
        EXPECT_EQ(tk_read_file(PLAYER_ARGS).find(std::string(PLAYER_INSTALLED " " VIDEO_DIR) + name) !=
                      std::string::npos,
                  runs);
        // The child's own line when neither player can be executed.
        EXPECT_EQ(part.find("execl dvr_player: Permission denied\n") != std::string::npos, !runs) << part;
        EXPECT_NE(part.find(", scr=" + screen + "\n"), std::string::npos) << part;
        if (c.toast) {
            EXPECT_NE(part.find(toast_line(c.toast)), std::string::npos) << part;
        } else {
            EXPECT_EQ(part.find("[APP] sd_toast: shown"), std::string::npos) << part;
        }
        EXPECT_EQ(part.find("[APP] FPGA in 3D mode (split_enable=1), restoring 2D") != std::string::npos, c.split);
        std::vector<std::string> sent = fake_server_requests(&devctl);
        ASSERT_EQ((int)sent.size(), requests + (c.split ? 1 : 0));
        if (c.split) {
            // Event 5 (SET_3D_MODE) with 0, little-endian at bytes 4 and 8.
            EXPECT_EQ(sent.back().substr(4, 8), std::string("\x05\0\0\0\0\0\0\0", 8));
        }
        if (rec > 0)
            tk_stop(rec, 9);
        if (c.toast)
            leave_to_main_menu();
    }
    chmod(PLAYER_STUB, 0755);
    tk_write_file(SPLIT_ENABLE, "0\n");
    fake_server_stop(&devctl);
}

// The dialog's four rows fill its box: "Cancel", selected at first, is its last quarter.
// The box is 30 % x 28 % of the 1920 x 1080 panel (576 x 302 at 672, 389) with a 2-pixel
// border, so its rows are 74 pixels high from y 391 and "Cancel" begins at y 613.
TEST_F(MenuPlayback, DeleteDialogCancelsFirstThenDeletes)
{
    size_t listed = videos_clear();
    video_write("260101_1400_000.mp4", 65536, true);
    video_write("260101_1400_001.mp4", 65536, true);
    open_video_list(2, listed);
    size_t mark = menu_fifo_send("down delete\n");
    ASSERT_TRUE(menu_log_wait("[APP] del_dialog: shown for video[1]", mark));
    // The selected row's purple (red and blue well above green), first at the box's
    // bottom once the dialog is drawn, then from the row's top; the "OK" row above is grey.
    auto purple = [](long c) {
        long r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        return c >= 0 && r > g + 40 && b > g + 60;
    };
    bool drawn = false;
    for (int waited = 0; waited < TK_WAIT_MS && !drawn; waited += 100) {
        drawn = purple(snapshot_pixel("/tmp/delete_dialog.png", 700, 684));
        if (!drawn)
            usleep(100 * 1000);
    }
    ASSERT_TRUE(drawn);
    EXPECT_TRUE(purple(png_pixel("/tmp/delete_dialog.png", 700, 618))) << std::hex
                                                                      << png_pixel("/tmp/delete_dialog.png", 700, 618);
    EXPECT_FALSE(purple(png_pixel("/tmp/delete_dialog.png", 700, 600)));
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

// These two end in the main menu on the Video tab, as the test above.

// BACK held with the delete dialog or a toast open leaves the menu and takes the overlay
// along: the panels show the wallpaper undimmed (the board has no live feed, so the
// video input stays on the menu's output), and on the next visit to the menu its keys
// reach the navigation, not the overlay.
TEST_F(MenuPlayback, BackHoldToWallpaperDismissesTheOpenOverlay)
{
    long wallpaper = png_pixel("/oem/usr/share/visor-menu-app/background_1920x1080.png", 960, 540);
    ASSERT_GE(wallpaper, 0);
    struct {
        const char *what;
        const char *open;      // FIFO keys on the video row
        const char *shown;     // the overlay's line
        const char *dismissed; // and the one it ends with
    } cases[] = {
        {"delete dialog", "delete\n", "[APP] del_dialog: shown for video[0]", "[APP] del_dialog: dismissed"},
        {"toast", "enter\n", "[APP] sd_toast: shown", "[APP] sd_toast: dismissed"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        char name[32];
        snprintf(name, sizeof name, "260101_1800_%03d.mp4", n++);
        size_t listed = videos_clear();
        video_write(name, 65536, false); // no ftyp: playing it ends in a toast
        open_video_list(1, listed);
        size_t mark = menu_fifo_send(c.open);
        ASSERT_TRUE(menu_log_wait(c.shown, mark));
        ASSERT_EQ(tk_board("press BACK " + std::to_string(2000 + HOLD_PAST_MS)).rfind("OK", 0), 0u);
        ASSERT_TRUE(menu_log_wait("[MAIN] enter_wallpaper (from 1)", mark));
        ASSERT_TRUE(menu_log_wait("[MAIN] BACK held 2000ms -> toggle video_input", mark));
        EXPECT_TRUE(menu_log_wait(c.dismissed, mark));
        EXPECT_TRUE(snapshot_wait("/tmp/overlay_left.png", 960, 540, wallpaper))
            << std::hex << png_pixel("/tmp/overlay_left.png", 960, 540);
        // The menu's keys reach its navigation again: ESC in the main menu leaves it.
        size_t menu = menu_press("OK");
        ASSERT_TRUE(menu_log_wait("[APP] show_menu", menu));
        menu = menu_fifo_send("esc\n");
        EXPECT_TRUE(menu_log_wait("ESC->EXIT", menu));
        menu = menu_press("OK");
        ASSERT_TRUE(menu_log_wait("[APP] show_menu", menu));
    }
}

static int count_of(const std::string &text, const std::string &needle)
{
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        n++;
    return n;
}

// Previews only while the menu shows the Video tab, each undecodable recording tried
// once: the real thumb_maker fails on one (it says so in the menu's log, once per run)
// and is not run for it again while the list stays as it is; a recording whose preview
// waits for the end of a recording is not made in wallpaper mode, but when the menu
// shows the tab again.
TEST_F(MenuPlayback, ThumbnailsOnlyWhileTheMenuShowsThem)
{
    const std::string run = "thumb_maker: rkdemuxer_init failed";
    size_t listed = videos_clear();
    video_write("260101_1900_000.mp4", 65536, true); // "ftyp" and zeros: no video in it
    open_video_list(1, listed);
    size_t mark = menu_log_size();
    ASSERT_TRUE(menu_log_wait(run, listed));
    usleep(3000 * 1000); // six passes of the display timer
    EXPECT_TRUE(menu_log_wait("[TV] thumb_maker failed (exit=1)", listed));
    std::string part = tk_read_file(LOG).substr(listed);
    EXPECT_EQ(count_of(part, run), 1) << part;

    // While a recording is active the preview waits; the wearer leaves the menu meanwhile.
    ASSERT_EQ(tk_write_file("/tmp/recording_active", ""), 0);
    listed = videos_clear();
    video_write("260101_1901_000.mp4", 65536, true);
    ASSERT_TRUE(menu_log_wait("[VIDEO] list changed: count=1,", listed));
    usleep(1000 * 1000); // offered to the worker, which waits
    mark = menu_fifo_send("esc esc\n");
    ASSERT_TRUE(menu_log_wait("[MAIN] enter_wallpaper (from 1)", mark));
    unlink("/tmp/recording_active");
    usleep(3000 * 1000); // the worker looks at the marker once a second
    part = tk_read_file(LOG).substr(mark);
    EXPECT_EQ(count_of(part, run), 0) << part;

    // Shown again on the Video tab: the preview is offered and tried once.
    mark = menu_press("OK");
    ASSERT_TRUE(menu_log_wait("[APP] show_menu", mark));
    EXPECT_TRUE(menu_log_wait(run, mark));
    usleep(2000 * 1000);
    part = tk_read_file(LOG).substr(mark);
    EXPECT_EQ(count_of(part, run), 1) << part;
}

// The diopter screen opened from the Video tab hides the previews: a recording added
// meanwhile (REC pressed there) changes the list, but thumb_maker runs for it only once
// the menu is back.
TEST_F(MenuPlayback, NoThumbnailsUnderTheDiopterScreen)
{
    const std::string run = "thumb_maker: rkdemuxer_init failed";
    size_t listed = videos_clear();
    video_write("260101_1910_000.mp4", 65536, true);
    ASSERT_TRUE(menu_log_wait("[VIDEO] list changed: count=1,", listed));
    ASSERT_TRUE(menu_log_wait(run, listed)); // tried once, in the main menu on the Video tab
    size_t mark = menu_log_size();
    ASSERT_EQ(tk_board("press OK " + std::to_string(2000 + HOLD_PAST_MS)).rfind("OK", 0), 0u);
    ASSERT_TRUE(menu_log_wait("-> DIOPTER (from state=1)", mark));
    size_t changed = menu_log_size();
    video_write("260101_1911_000.mp4", 65536, true);
    ASSERT_TRUE(menu_log_wait("[VIDEO] list changed: count=2,", changed));
    usleep(2500 * 1000); // five passes of a display timer, were there one
    std::string part = tk_read_file(LOG).substr(mark);
    EXPECT_EQ(count_of(part, run), 0) << part;
    EXPECT_EQ(count_of(part, "[TV] worker started"), 0) << part;
    size_t back = menu_press("OK");
    ASSERT_TRUE(menu_log_wait("[MAIN] app_request_exit: DIOPTER -> MENU", back));
    EXPECT_TRUE(menu_log_wait(run, back)); // the new recording, now that the tab shows
}

// OK held 1500 ms on a video row opens the delete dialog; its release neither plays the
// video nor reaches the dialog. A later short OK elsewhere is not swallowed.
TEST_F(MenuPlayback, OkHeldOnAVideoOpensTheDeleteDialogAndItsReleaseIsSwallowed)
{
    stub_player_t player;
    size_t listed = videos_clear();
    video_write("260101_1600_000.mp4", 65536, true);
    open_video_list(1, listed);
    size_t mark = menu_log_size();
    ASSERT_EQ(tk_board("press OK " + std::to_string(1500 + HOLD_PAST_MS)).rfind("OK", 0), 0u);
    ASSERT_TRUE(menu_log_wait("key=OK(3) state=RELEASED(0)", mark));
    size_t released = tk_read_file(LOG).find("key=OK(3) state=RELEASED(0)", mark);
    // A record dispatched after the release would be logged before the next pass's.
    size_t probe = menu_fifo_send("down\n");
    ASSERT_TRUE(menu_log_wait("injecting key 'down'", probe));
    std::string part = tk_read_file(LOG).substr(mark);
    EXPECT_NE(part.find("[MAIN] OK held 1500ms in MENU -> inject BACKSPACE (delete)\n"), std::string::npos) << part;
    EXPECT_NE(part.find("[APP] del_dialog: shown for video[0]"), std::string::npos) << part;
    std::string after = tk_read_file(LOG).substr(released);
    EXPECT_EQ(after.find("[APP] del_dialog: dismissed"), std::string::npos) << after;
    EXPECT_EQ(after.find("injecting lv_key=10"), std::string::npos) << after;
    EXPECT_EQ(part.find("[APP] launching dvr_player"), std::string::npos) << part;
    EXPECT_FALSE(tk_wait_path(PLAYER_ARGS, true, 0));
    EXPECT_EQ(access(VIDEO_DIR "260101_1600_000.mp4", F_OK), 0);

    mark = menu_fifo_send("esc\n");
    ASSERT_TRUE(menu_log_wait("[APP] del_dialog: dismissed", mark));
    leave_to_main_menu();
    mark = menu_press("OK");
    EXPECT_TRUE(menu_log_wait("ENTER->SUB", mark));
}

// One EVENT line to the key daemon's inject server, answered "OK".
static void key_event(int fd, const std::string &line)
{
    std::string text = "EVENT " + line + "\n";
    ASSERT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
    char reply[3];
    ASSERT_EQ(tk_read_exact(fd, reply, 3), 3u);
    ASSERT_EQ(std::string(reply, 3), "OK\n");
}

// Another key's press while OK is held cancels the hold's timer: on a video row no delete
// dialog, elsewhere no diopter screen; the OK release then acts as a short press.
TEST_F(MenuPlayback, AnotherKeysPressCancelsTheOkHoldTimers)
{
    stub_player_t player;
    ASSERT_EQ(tk_write_file(PLAYER_EXIT, "0"), 0);
    struct {
        const char *what;
        bool video_row;
        const char *fired;    // the hold's line
        const char *released; // what the OK release does
    } cases[] = {
        {"video row", true, "[MAIN] OK held 1500ms", "[APP] launch_dvr_player done"},
        {"main menu", false, "-> DIOPTER", "ENTER->SUB"},
    };
    int fd = tk_connect_tcp(22345);
    ASSERT_GE(fd, 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        leave_to_main_menu();
        if (c.video_row) {
            size_t listed = videos_clear();
            video_write("260101_1610_000.mp4", 65536, true);
            open_video_list(1, listed);
        }
        size_t mark = menu_log_size();
        key_event(fd, "OK PRESSED SHORT");
        ASSERT_TRUE(menu_log_wait("key=OK(3) state=PRESSED(1)", mark));
        key_event(fd, "LEFT_DOWN PRESSED SHORT");
        ASSERT_TRUE(menu_log_wait("key=LEFT_DOWN(1) state=PRESSED(1)", mark));
        usleep(2500 * 1000); // past both holds
        key_event(fd, "LEFT_DOWN RELEASED SHORT 100");
        key_event(fd, "OK RELEASED LONG 2600");
        EXPECT_TRUE(menu_log_wait(c.released, mark));
        std::string part = tk_read_file(LOG).substr(mark);
        EXPECT_EQ(part.find(c.fired), std::string::npos) << part;
    }
    close(fd);
}

// Neither gone nor a zombie.
static bool process_alive(pid_t pid)
{
    std::string stat = tk_read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t end = stat.rfind(") ");
    return end != std::string::npos && stat.size() > end + 2 && stat[end + 2] != 'Z';
}

// Playback with a player that stays until it is signalled, and the end of the menu
// meanwhile: each test starts the menu again.
class MenuPlaybackEnd : public MenuPlayback {
  protected:
    static void SetUpTestSuite()
    {
        on_video_tab = false;
        MenuPlayback::SetUpTestSuite();
    }
    // Starts playing a new recording; the player's pid.
    pid_t play(const char *name)
    {
        size_t listed = videos_clear();
        video_write(name, 65536, true);
        open_video_list(1, listed);
        size_t mark = menu_fifo_send("enter\n");
        EXPECT_TRUE(menu_log_wait("[APP] releasing display...", mark));
        EXPECT_TRUE(tk_wait_path(PLAYER_PID));
        pid_t pid = (pid_t)atoi(tk_read_file(PLAYER_PID).c_str());
        return pid > 1 && process_alive(pid) ? pid : -1;
    }
    // The menu started again with the environment entry env, on the Video list with the
    // one recording name.
    void restart_on_video_list(const std::string &env, const char *name)
    {
        if (program.menu > 1) {
            EXPECT_EQ(tk_exit_code(tk_stop(program.menu)), 0);
        }
        program.menu = -1;
        on_video_tab = false;
        ASSERT_EQ(menu_program_start_menu(&program, {env}), 0);
        size_t listed = videos_clear();
        video_write(name, 65536, true);
        open_video_list(1, listed);
    }
    void TearDown() override
    {
        program.menu = -1;
        on_video_tab = false;
        ASSERT_EQ(menu_program_start_menu(&program), 0);
    }
};

// A signal that stops the menu while a recording plays stops the player: SIGTERM, and
// SIGKILL for a player still there after its stop bound. The menu then takes the display
// back and ends with status 0, as a stop does.
#define STUB_DEAF "trap '' TERM\n" STUB_STAYS
TEST_F(MenuPlaybackEnd, StopSignalWhilePlayingStopsThePlayerThenEnds)
{
    struct {
        const char *what;
        int sig;
        const char *player; // the stand-in's end
        const char *exited; // the menu's line for the player's end
    } cases[] = {
        {"SIGTERM", SIGTERM, STUB_STAYS, "[APP] dvr_player exited status=15\n"},
        {"SIGINT", SIGINT, STUB_STAYS, "[APP] dvr_player exited status=15\n"},
        {"SIGHUP", SIGHUP, STUB_STAYS, "[APP] dvr_player exited status=15\n"},
        {"a player deaf to SIGTERM", SIGTERM, STUB_DEAF, "[APP] dvr_player exited status=9\n"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        stub_player_t player(c.player);
        if (program.menu <= 1) {
            on_video_tab = false;
            ASSERT_EQ(menu_program_start_menu(&program), 0);
        }
        char name[32];
        snprintf(name, sizeof name, "260101_1700_%03d.mp4", n++);
        pid_t pid = play(name);
        ASSERT_GT(pid, 1);
        size_t mark = menu_log_size();
        pid_t menu = program.menu;
        program.menu = -1;
        ASSERT_EQ(kill(menu, c.sig), 0);
        int status = tk_wait_exit(menu);
        bool gone = !process_alive(pid);
        if (!gone)
            kill(pid, SIGKILL); // the menu waits for it
        EXPECT_TRUE(gone);
        if (status == -1)
            status = tk_wait_exit(menu);
        EXPECT_EQ(tk_exit_code(status), 0);
        std::string part = tk_read_file(LOG).substr(mark);
        size_t exited = part.find(c.exited), back = part.find("[APP] disp_init returned 0,"),
               done = part.find("[APP] launch_dvr_player done"), end = part.find("[MAIN] exiting");
        EXPECT_NE(exited, std::string::npos) << part;
        EXPECT_TRUE(exited < back && back < done && done < end && end != std::string::npos) << part;
    }
}

// The display cannot be set up after playback (the display buffers cannot be allocated):
// the panels stay dark while the menu tries again once a second, and the menu is handed
// back ("display restored", keys, the Video list on the panels) only once a set-up
// worked; a set-up that never works logs its first attempt only (not the display port's
// lines at each retry) and leaves a menu that still ends on SIGTERM.
TEST_F(MenuPlaybackEnd, DisplaySetUpThatFailsAfterPlaybackIsTriedAgainUntilItWorks)
{
    struct {
        const char *what;
        const char *fail; // the display buffer allocations after the first two
        bool recovers;
    } cases[] = {
        {"three failures", "VQ_STUB_FAIL=RK_MPI_MMZ_Alloc@2*3", true},
        {"no end of failures", "VQ_STUB_FAIL=RK_MPI_MMZ_Alloc@2", false},
    };
    stub_player_t player(STUB_STAYS);
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        tk_sh("rm -f " PLAYER_PID);
        char name[32];
        snprintf(name, sizeof name, "260101_2000_%03d.mp4", n++);
        ASSERT_NO_FATAL_FAILURE(restart_on_video_list(c.fail, name));
        // The Video list's colour at the panel's centre, once three snapshots agree.
        long shown = -1;
        for (int waited = 0, same = 0; waited < TK_WAIT_MS && same < 3; waited += 200) {
            long got = snapshot_pixel("/tmp/before_play.png", 960, 540);
            same = got >= 0 && got == shown ? same + 1 : 1;
            shown = got;
            usleep(200 * 1000);
        }
        ASSERT_GE(shown, 0);
        ASSERT_FALSE(near_colour(shown, 0x000000));
        size_t mark = menu_fifo_send("enter\n");
        ASSERT_TRUE(menu_log_wait("[APP] releasing display...", mark));
        ASSERT_TRUE(tk_wait_path(PLAYER_PID));
        pid_t pid = (pid_t)atoi(tk_read_file(PLAYER_PID).c_str());
        ASSERT_GT(pid, 1);
        ASSERT_EQ(kill(pid, SIGTERM), 0);
        ASSERT_TRUE(menu_log_wait("[APP] ERROR: disp_init failed after player!", mark));
        if (c.recovers) {
            EXPECT_TRUE(snapshot_wait("/tmp/after_play.png", 960, 540, shown))
                << std::hex << png_pixel("/tmp/after_play.png", 960, 540) << " for " << shown;
            EXPECT_TRUE(menu_log_wait("[APP] display set up again after 3 failed attempts", mark));
            ASSERT_TRUE(menu_log_wait("[APP] launch_dvr_player done", mark));
            std::string part = tk_read_file(LOG).substr(mark);
            size_t failed = part.find("[APP] ERROR: disp_init failed after player!"),
                   again = part.find("[APP] display set up again"),
                   restored = part.find("[APP] display restored, reconnecting keyboard..."),
                   keys = part.find("[VQKEY] force_reconnect: subscribed");
            EXPECT_TRUE(failed < again && again < restored && restored < keys && keys != std::string::npos)
                << part;
            EXPECT_EQ(part.find("[APP] display restored", restored + 1), std::string::npos) << part;
            size_t up = menu_press("RIGHT_DOWN"); // the keys work again
            EXPECT_TRUE(menu_log_wait("key=RIGHT_DOWN", up));
        } else {
            ASSERT_TRUE(menu_log_wait("[APP] trying the display set-up again every 1000 ms", mark));
            usleep(2500 * 1000); // a few retries
            // Only the first attempt's lines of the display port: the retries are quiet.
            std::string part = tk_read_file(LOG).substr(mark);
            EXPECT_EQ(count_of(part, "Allocating display buffer failed"), 1) << part;
        }
        size_t end = menu_log_size();
        EXPECT_EQ(tk_exit_code(tk_stop(program.menu)), 0);
        program.menu = -1;
        std::string part = tk_read_file(LOG).substr(mark);
        EXPECT_NE(part.find("[MAIN] exiting", end - mark), std::string::npos) << part;
        if (!c.recovers) {
            EXPECT_EQ(part.find("[APP] display restored"), std::string::npos) << part;
            EXPECT_EQ(part.find("[APP] launch_dvr_player done"), std::string::npos) << part;
        }
    }
}

// The display comes back late after a player that ended with "card removed": the keys
// worked while the panels were dark, and the hand-back follows the state the wearer is
// in then: previews only on the menu's Video tab, the toast only over the menu, nothing
// over the wallpaper or the diopter screen.
TEST_F(MenuPlaybackEnd, LateDisplayHandBackFollowsTheWearer)
{
    long wallpaper = png_pixel("/oem/usr/share/visor-menu-app/background_1920x1080.png", 960, 540);
    long diopter = png_pixel("/oem/usr/share/visor-menu-app/diopter_bg_1920x1080.png", 960, 540);
    ASSERT_GE(wallpaper, 0);
    ASSERT_GE(diopter, 0);
    struct {
        const char *what;
        const char *fifo;  // keys while the panels are dark
        const char *press; // a button held then ("NAME MS"), after the keys
        const char *done;  // the line that shows they acted
        bool previews, toast;
        long shown; // the panels' centre afterwards (-1: not looked at)
    } cases[] = {
        {"still on the Video list", "", nullptr, nullptr, true, true, -1},
        {"to the Record tab", "esc up\n", nullptr, "[NAV] UP -> state=MAIN_MENU main[1]", false, true, -1},
        {"to the wallpaper", "esc esc\n", nullptr, "[MAIN] enter_wallpaper (from 1)", false, false, wallpaper},
        {"to the diopter screen", "esc\n", "OK 2500", "-> DIOPTER (from state=1)", false, false, diopter},
    };
    stub_player_t player;
    ASSERT_EQ(tk_write_file(PLAYER_EXIT, "2"), 0);
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        char name[32];
        snprintf(name, sizeof name, "260101_2100_%03d.mp4", n++);
        // The first set-up after the player and the next seven fail: about seven seconds.
        ASSERT_NO_FATAL_FAILURE(restart_on_video_list("VQ_STUB_FAIL=RK_MPI_MMZ_Alloc@2*8", name));
        size_t mark = menu_fifo_send("enter\n");
        ASSERT_TRUE(menu_log_wait("[APP] trying the display set-up again every 1000 ms", mark));
        if (*c.fifo)
            menu_fifo_send(c.fifo);
        if (c.press) {
            // The key daemon's records reach the menu again once its loop has subscribed.
            ASSERT_TRUE(menu_log_wait("[VQKEY] connected via TCP SUBSCRIBE", mark));
            ASSERT_EQ(tk_board(std::string("press ") + c.press).rfind("OK", 0), 0u);
        }
        if (c.done) {
            ASSERT_TRUE(menu_log_wait(c.done, mark)) << tk_read_file(LOG).substr(mark);
        }
        ASSERT_TRUE(menu_log_wait("[APP] launch_dvr_player done", mark));
        std::string part = tk_read_file(LOG).substr(mark);
        size_t again = part.find("[APP] display set up again");
        ASSERT_NE(again, std::string::npos) << part;
        if (c.done) {
            ASSERT_LT(part.find(c.done), again) << part; // the wearer acted in the dark
        }
        usleep(1000 * 1000); // two passes of a display timer, were there one
        part = tk_read_file(LOG).substr(mark);
        std::string after = part.substr(again);
        EXPECT_EQ(after.find("[TV] worker started") != std::string::npos, c.previews) << after;
        EXPECT_EQ(after.find(toast_line(TOAST_SD_GONE)) != std::string::npos, c.toast) << after;
        if (!c.toast) {
            EXPECT_NE(after.find("[APP] menu left meanwhile, message dropped: \"" TOAST_SD_GONE "\""),
                      std::string::npos)
                << after;
        }
        if (c.shown >= 0) {
            EXPECT_TRUE(snapshot_wait("/tmp/hand_back.png", 960, 540, c.shown))
                << std::hex << png_pixel("/tmp/hand_back.png", 960, 540) << " for " << c.shown;
        }
    }
    EXPECT_EQ(tk_exit_code(tk_stop(program.menu)), 0);
    program.menu = -1;
}

// A menu killed while a recording plays takes its player along: no orphan keeps the
// display and the key subscription from the menu started after it.
TEST_F(MenuPlaybackEnd, KilledMenuTakesItsPlayerAlong)
{
    stub_player_t player(STUB_STAYS);
    pid_t pid = play("260101_1701_000.mp4");
    ASSERT_GT(pid, 1);
    ASSERT_GT(program.menu, 1);
    tk_stop(program.menu, SIGKILL);
    bool gone = false;
    for (int waited = 0; waited < TK_WAIT_MS && !gone; waited += 20) {
        waitpid(pid, nullptr, WNOHANG); // reaped here when the board hands orphans to the test
        gone = !process_alive(pid);
        if (!gone)
            usleep(20 * 1000);
    }
    EXPECT_TRUE(gone);
    if (!gone)
        kill(pid, SIGKILL);
}

// Key records that pile up while a dispatch blocks for more than 200 ms are thrown away:
// OK opens the channel page while device control does not answer, and a press made
// meanwhile never reaches the menu.
TEST_F(MenuPlaybackEnd, KeysQueuedDuringASlowDispatchAreDiscarded)
{
    ASSERT_GT(program.menu, 1);
    fake_server_t devctl;
    ASSERT_EQ(fake_server_start(&devctl, "/tmp/vq_devctl.sock", 88), 0);
    fake_server_set_reply(&devctl, "", 0, FAKE_REPLY_SILENT);
    size_t mark = menu_fifo_send("enter\n"); // the channel row of the first tab
    ASSERT_TRUE(menu_log_wait("state=SUB_MENU main[0]", mark));
    mark = menu_press("OK");
    for (int waited = 0; waited < TK_WAIT_MS && fake_server_connections(&devctl) == 0; waited += 10)
        usleep(10 * 1000);
    ASSERT_GT(fake_server_connections(&devctl), 0); // the dispatch waits for its answer
    // A subscriber of the test's own sees the two records once they have gone out to the
    // menu too.
    int seen = tk_connect_tcp(22345);
    ASSERT_GE(seen, 0);
    ASSERT_EQ(write(seen, "SUBSCRIBE\n", 10), 10);
    char c = 0;
    while (c != '\n' && tk_read_exact(seen, &c, 1) == 1) {
    }
    ASSERT_EQ(c, '\n');
    int keys = tk_connect_tcp(22345);
    ASSERT_GE(keys, 0);
    key_event(keys, "LEFT_DOWN PRESSED SHORT");
    key_event(keys, "LEFT_DOWN RELEASED SHORT 100");
    char records[88];
    EXPECT_EQ(tk_read_exact(seen, records, sizeof records), sizeof records);
    close(keys);
    close(seen);
    usleep(300 * 1000);        // the dispatch has now taken more than 200 ms
    fake_server_stop(&devctl); // and its wait ends
    EXPECT_TRUE(menu_log_wait("[VQKEY] stale-drain: discarded 2 events after ", mark));
    ASSERT_TRUE(menu_log_wait("state=PAGE main[0]", mark));
    std::string part = tk_read_file(LOG).substr(mark);
    EXPECT_EQ(part.find("key=LEFT_DOWN"), std::string::npos) << part;
    EXPECT_EQ(part.find("injecting lv_key=18"), std::string::npos) << part;
    EXPECT_EQ(tk_exit_code(tk_stop(program.menu)), 0);
}
