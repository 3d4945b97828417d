// dvr_player inside the board: usage and preflight, keys through the real key daemon
// (seeks, cooldown, loop, pause, BACK, a daemon restart), injected stall, error and
// hang of the player library, the card pulled, the environment, the panel with the bar,
// its "show" line only once it is drawn, and icons taller than the icon band.
#include "testkit.h"
#include "thumb_clip.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define CLIPS "/tmp/clips"
#define LOG "/userdata/vq_log/dvr_player.log"
#define MESSAGES "/var/log/messages"
#define ICONS "/oem/usr/share/dvr_player"
#define SPLIT "/sys/bus/spi/devices/spi0.0/split_enable"

static size_t file_size(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (size_t)st.st_size : 0;
}

// A box of type with size bytes in all (payload zero).
static std::string box(const char *type, uint32_t size)
{
    std::string b(size, '\0');
    b[0] = (char)(size >> 24), b[1] = (char)(size >> 16), b[2] = (char)(size >> 8), b[3] = (char)size;
    b.replace(4, 4, type);
    return b;
}

// The 8-byte head of an icon file: width and height, little-endian.
static std::string icon_header(uint32_t w, uint32_t h)
{
    std::string s(8, '\0');
    for (int i = 0; i < 4; i++) {
        s[i] = (char)(w >> (8 * i));
        s[4 + i] = (char)(h >> (8 * i));
    }
    return s;
}

// The panel's snapshot (both panels, left then right: 3840 x 1080) as RGB bytes.
static bool read_snapshot(std::vector<uint8_t> *rgb)
{
    if (tk_board("snapshot /tmp/panel.png").rfind("OK", 0) != 0)
        return false;
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, "/tmp/panel.png"))
        return false;
    img.format = PNG_FORMAT_RGB;
    rgb->resize(PNG_IMAGE_SIZE(img));
    return png_image_finish_read(&img, nullptr, rgb->data(), 0, nullptr) && img.width == 3840 && img.height == 1080;
}

static void expect_rgb(const std::vector<uint8_t> &rgb, int x, int y, int r, int g, int b, int tol)
{
    const uint8_t *p = &rgb[((size_t)y * 3840 + x) * 3];
    EXPECT_NEAR(p[0], r, tol) << x << "," << y;
    EXPECT_NEAR(p[1], g, tol) << x << "," << y;
    EXPECT_NEAR(p[2], b, tol) << x << "," << y;
}

class DvrPlayer : public ::testing::Test {
  protected:
    pid_t player = -1, keyboard = -1;
    size_t from = 0;

    static void SetUpTestSuite()
    {
        mkdir(CLIPS, 0755);
        thumb_clip_t clip;
        clip.frames = 300; // 10 s at 30 frames per second
        clip.noise = 1;
        ASSERT_EQ(thumb_clip_write(CLIPS "/long.mp4", clip), 0);
        ASSERT_GT(file_size(CLIPS "/long.mp4"), 65536u);
        clip.frames = 1800; // a minute: seeks of 20 s land inside it
        ASSERT_EQ(thumb_clip_write(CLIPS "/minute.mp4", clip), 0);
    }
    void TearDown() override
    {
        if (player > 0)
            tk_stop(player, SIGKILL);
        restore_split();
        if (keyboard > 0)
            tk_stop(keyboard);
        unsetenv("VQ_STUB_FAIL");
    }
    // The 3D flag as a plain file reading 0 again, in place of a FIFO a test left.
    static bool restore_split()
    {
        struct stat st;
        if (lstat(SPLIT, &st) == 0 && S_ISREG(st.st_mode))
            return true;
        return tk_write_file(SPLIT ".new", "0\n") == 0 && rename(SPLIT ".new", SPLIT) == 0;
    }
    void start(const std::string &path, const std::string &fail = "")
    {
        from = file_size(LOG);
        if (!fail.empty())
            setenv("VQ_STUB_FAIL", fail.c_str(), 1);
        player = tk_start({"dvr_player", path});
        unsetenv("VQ_STUB_FAIL");
        ASSERT_GT(player, 0);
    }
    void start_keyboard()
    {
        size_t at = file_size(MESSAGES);
        keyboard = tk_start({"vq_keyboard"}, "/tmp/keyboard.out");
        ASSERT_GT(keyboard, 0);
        ASSERT_TRUE(tk_wait_text(MESSAGES, "Starting keyboard loop", TK_WAIT_MS, at));
    }
    bool logged(const std::string &needle, int ms = TK_WAIT_MS) { return tk_wait_text(LOG, needle, ms, from); }
    std::string log() { return tk_read_file(LOG).substr(from); }
    // Exit code of the player, waited for up to ms.
    int ended(int ms = TK_WAIT_MS)
    {
        int status = tk_wait_exit(player, ms);
        if (status == -1)
            return -1;
        player = -1;
        return tk_exit_code(status);
    }
    // The position and the target of the next "SEEK FWD|BACK pos=P -> T" line after
    // *at; *at moves past it. False when none comes.
    bool seek_line(const char *dir, size_t *at, long long *pos, long long *target)
    {
        const std::string head = std::string("fpv_key: SEEK ") + dir + " pos=";
        if (!tk_wait_text(LOG, head, TK_WAIT_MS, *at))
            return false;
        std::string l = tk_read_file(LOG);
        size_t found = l.find(head, *at);
        size_t end = l.find('\n', found);
        if (end == std::string::npos || sscanf(l.c_str() + found + head.size(), "%lld -> %lld", pos, target) != 2)
            return false;
        *at = end + 1;
        return true;
    }
    // Key events through the key daemon's inject server, as the buttons make them.
    void keys(const std::string &lines)
    {
        int fd = tk_connect_tcp(22345);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, lines.data(), lines.size()), (ssize_t)lines.size());
        std::string reply;
        for (char ch : lines) {
            if (ch == '\n') {
                ASSERT_TRUE(tk_read_line(fd, reply)) << lines;
                EXPECT_EQ(reply, "OK") << lines;
            }
        }
        close(fd);
    }
};

TEST_F(DvrPlayer, UsageAndPreflightRefusals)
{
    const size_t first = file_size(LOG);
    std::string out;
    EXPECT_EQ(tk_sh("dvr_player", &out), 1);
    EXPECT_EQ(out, "Usage: dvr_player <video_file.mp4>\n");
    EXPECT_EQ(file_size(LOG), 0u); // no log file for a usage error

    ASSERT_EQ(tk_write_file("/tmp/short.mp4", box("ftyp", 16) + box("moov", 8) + box("free", 65535 - 24)), 0);
    ASSERT_EQ(tk_write_file("/tmp/a~1.mp4", box("ftyp", 16) + box("moov", 8) + box("free", 70000)), 0);
    ASSERT_EQ(tk_write_file("/tmp/noftyp.mp4", std::string(70000, '\0')), 0);
    ASSERT_EQ(tk_write_file("/tmp/nomoov.mp4", box("ftyp", 16) + box("free", 70000)), 0);
    ASSERT_EQ(tk_write_file("/tmp/empty.mp4", box("ftyp", 16) + box("moov", 8) + box("free", 65536 - 24)), 0);
    mkdir("/mnt/sdcard/video", 0755);
    ASSERT_EQ(tk_sh("cp " CLIPS "/long.mp4 /mnt/sdcard/video/nocard.mp4"), 0);
    struct {
        const char *path;
        int code;
        const char *line;
    } cases[] = {
        {"/tmp/none.mp4", 2, "dvr_player: stat(/tmp/none.mp4) failed: No such file or directory\n"},
        {"/tmp/short.mp4", 3, "dvr_player: /tmp/short.mp4 is 65535 bytes (< 64 KB), refusing\n"},
        {"/tmp/a~1.mp4", 3, "dvr_player: /tmp/a~1.mp4 has FAT-corrupted name (contains '~'), refusing\n"},
        {"/tmp/noftyp.mp4", 3, "dvr_player: /tmp/noftyp.mp4 has no ftyp box, refusing\n"},
        {"/tmp/nomoov.mp4", 3, "dvr_player: /tmp/nomoov.mp4 has no moov box (incomplete/corrupt), refusing\n"},
        // 65536 bytes with both boxes pass the preflight; the player then finds no video in them.
        {"/tmp/empty.mp4", 3, "dvr_player: preflight OK (/tmp/empty.mp4, 65536 bytes, ftyp+moov)\n"},
        {"/mnt/sdcard/video/nocard.mp4", 2, "dvr_player: SD card not alive, refusing to play\n"},
    };
    for (const auto &c : cases) {
        start(c.path);
        EXPECT_EQ(ended(), c.code) << c.path;
        EXPECT_NE(log().find(c.line), std::string::npos) << c.path << ":\n" << log();
        EXPECT_NE(log().find("\n=== dvr_player["), std::string::npos);
    }
    from = first;
    EXPECT_NE(log().find("fpv_core: Prepare failed -1\ndvr_player: player create failed\n"), std::string::npos)
        << log();
    tk_sh("rm -rf /mnt/sdcard/video");
}

TEST_F(DvrPlayer, KeysSeekLoopAndLeave)
{
    start_keyboard();
    start(CLIPS "/long.mp4");
    ASSERT_TRUE(logged("fpv_ipc: subscribed via TCP (fd=")) << log();
    ASSERT_TRUE(logged("fpv_cb: PLAY\n")) << log();
    EXPECT_TRUE(logged("fpv_core: created, duration=10000 ms\n")) << log();
    EXPECT_TRUE(logged("dvr_player: playing 10000 ms\n")) << log();
    // Two seeks at once: the second falls in the cooldown; the first goes past the end.
    keys("EVENT right_up released short\nEVENT left_up released short\n");
    ASSERT_TRUE(logged("fpv_ipc: key=RIGHT_UP -> 106\n")) << log();
    ASSERT_TRUE(logged("fpv_key: SEEK FWD ignored (busy/cooldown)\n")) << log();
    EXPECT_NE(log().find("fpv_key: SEEK FWD pos="), std::string::npos);
    ASSERT_TRUE(logged("fpv_cb: SEEK_END\n")) << log();
    ASSERT_TRUE(logged("dvr_player: EOF, looping\n")) << log();
    size_t looped = file_size(LOG);
    ASSERT_TRUE(tk_wait_text(LOG, "fpv_cb: PLAY\n", TK_WAIT_MS, looped)) << log();
    usleep(1200 * 1000); // past the cooldown the restart stamped
    // Pressed keys are not acted on; a seek back from under 20 s goes to 0.
    keys("EVENT left_down pressed short\nEVENT left_down released short\n");
    ASSERT_TRUE(tk_wait_text(LOG, "fpv_key: SEEK BACK pos=", TK_WAIT_MS, looped)) << log();
    EXPECT_TRUE(tk_wait_text(LOG, " -> 0 dur=10000 (async)\n", TK_WAIT_MS, looped)) << log();
    EXPECT_EQ(log().find("SEEK BACK ignored"), std::string::npos);
    // The seek's end comes from the player's thread: past it, no line of that thread
    // falls between the lines BACK makes below.
    EXPECT_TRUE(tk_wait_text(LOG, "fpv_cb: SEEK_END\n", TK_WAIT_MS, looped)) << log();
    // BACK on the real button.
    EXPECT_EQ(tk_board("press BACK 100").rfind("OK", 0), 0u);
    EXPECT_EQ(ended(), 0) << log();
    std::string l = log();
    EXPECT_NE(l.find("fpv_ipc: key=BACK -> 1\nfpv_key: EXIT\n"), std::string::npos) << l;
    EXPECT_NE(l.find("dvr_player: exiting\nfpv_osd: deinit\n"), std::string::npos) << l;
}

TEST_F(DvrPlayer, PauseLongerThanTheStuckLimitPlaysOn)
{
    start_keyboard();
    start(CLIPS "/long.mp4");
    ASSERT_TRUE(logged("fpv_ipc: subscribed via TCP (fd=")) << log();
    ASSERT_TRUE(logged("fpv_cb: PLAY\n")) << log();
    keys("EVENT ok released short\n");
    ASSERT_TRUE(logged("fpv_key: PAUSE\n")) << log();
    ASSERT_TRUE(logged("fpv_cb: PAUSED\n")) << log();
    sleep(7); // longer than the 5 s stuck limit
    EXPECT_EQ(tk_wait_exit(player, 0), -1) << log();
    keys("EVENT ok released short\n");
    ASSERT_TRUE(logged("fpv_key: RESUME\n")) << log();
    kill(player, SIGTERM);
    EXPECT_EQ(ended(), 0) << log();
    EXPECT_EQ(log().find("stuck"), std::string::npos) << log();
}

TEST_F(DvrPlayer, PlayerFailuresEndWithStatusThree)
{
    const size_t first = file_size(LOG);
    struct {
        const char *fail;
        const char *line;
        bool term; // ended with SIGTERM once playing
    } cases[] = {
        {"RKADK_PLAYER_Create", "fpv_core: RKADK_PLAYER_Create failed -1\ndvr_player: player create failed\n", false},
        {"RKADK_PLAYER_frame=-1@10", "fpv_cb: ERROR\n", false},
        {"RKADK_PLAYER_frame=1@10", "dvr_player: stuck (pos=", false},
        {"RKADK_PLAYER_Destroy=2", "dvr_player: exit watchdog fired after 2500 ms, _exit(3)\n", true},
    };
    for (const auto &c : cases) {
        start(CLIPS "/long.mp4", c.fail);
        if (c.term) {
            ASSERT_TRUE(logged("fpv_cb: PLAY\n")) << log();
            kill(player, SIGTERM);
        }
        EXPECT_EQ(ended(2 * TK_WAIT_MS), 3) << c.fail << ":\n" << log();
        EXPECT_NE(log().find(c.line), std::string::npos) << c.fail << ":\n" << log();
    }
    from = first;
    EXPECT_NE(log().find("fpv_cb: ERROR\ndvr_player: ERROR (playback failed)\n"), std::string::npos) << log();
}

TEST_F(DvrPlayer, NoBarStillPlays)
{
    start(CLIPS "/long.mp4", "RK_MPI_VO_GetPubAttr");
    ASSERT_TRUE(logged("dvr_player: OSD init failed, continuing without OSD\n")) << log();
    ASSERT_TRUE(logged("fpv_cb: PLAY\n")) << log();
    kill(player, SIGINT);
    EXPECT_EQ(ended(), 0) << log();
}

TEST_F(DvrPlayer, CardPulledDuringPlaybackEndsWithStatusTwo)
{
    pid_t peer = tk_start({"sd_sim"});
    ASSERT_GT(peer, 0);
    ASSERT_TRUE(tk_wait_path("/board/.frame/sd.sock"));
    ASSERT_EQ(tk_board("sd insert").rfind("OK", 0), 0u);
    ASSERT_EQ(tk_sh("mount -t vfat /dev/mmcblk1p1 /mnt/sdcard && mkdir -p /mnt/sdcard/video && "
                    "cp " CLIPS "/long.mp4 /mnt/sdcard/video/260101_1200_001.mp4"), 0);
    start("/mnt/sdcard/video/260101_1200_001.mp4");
    ASSERT_TRUE(logged("fpv_cb: PLAY\n")) << log();
    ASSERT_EQ(tk_board("sd remove").rfind("OK", 0), 0u);
    EXPECT_EQ(ended(), 2) << log();
    std::string l = log();
    EXPECT_NE(l.find("dvr_player: SD card lost during playback, exiting\n"), std::string::npos) << l;
    EXPECT_NE(l.find("dvr_player: exiting (storage lost)\n"), std::string::npos) << l;
    tk_sh("umount /mnt/sdcard");
    tk_stop(peer);
}

TEST_F(DvrPlayer, PanelShowsTheVideoAndTheBarWhilePaused)
{
    pid_t panel = tk_start({"panel_sim"}, "/var/log/panel_sim.out");
    ASSERT_GT(panel, 0);
    ASSERT_TRUE(tk_wait_path("/board/.frame/snapshot.sock"));
    // Play icon 40 x 40: the left half opaque red, the right half transparent; two bad headers.
    std::string play = icon_header(40, 40);
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 40; x++)
            play += x < 20 ? std::string("\x00\x00\xff\xff", 4) : std::string("\xff\xff\xff\x00", 4);
    ASSERT_EQ(tk_sh("mkdir -p " ICONS), 0);
    ASSERT_EQ(tk_write_file(ICONS "/play.bgra", play), 0);
    ASSERT_EQ(tk_write_file(ICONS "/forward.bgra", icon_header(0, 0)), 0);
    ASSERT_EQ(tk_write_file(ICONS "/back.bgra", icon_header(5000, 10)), 0);
    start_keyboard();
    start(CLIPS "/long.mp4");
    ASSERT_TRUE(logged("fpv_ipc: subscribed via TCP (fd=")) << log();
    ASSERT_TRUE(logged("fpv_cb: PLAY\n")) << log();
    usleep(1000 * 1000); // a second played: the fill has begun
    keys("EVENT ok released short\n");
    ASSERT_TRUE(logged("fpv_cb: PAUSED\n")) << log();
    ASSERT_TRUE(logged("fpv_osd: icon=1 (play_loaded=1 fwd_loaded=0 back_loaded=0)\n")) << log();
    std::string l = log();
    EXPECT_NE(l.find("fpv_osd: loaded " ICONS "/play.bgra (40x40, 6408 bytes)\n"), std::string::npos) << l;
    EXPECT_NE(l.find("fpv_osd: load_bgra bogus dims 0x0 in " ICONS "/forward.bgra (size=8)\n"), std::string::npos);
    EXPECT_NE(l.find("fpv_osd: load_bgra bogus dims 5000x10 in " ICONS "/back.bgra (size=8)\n"), std::string::npos);
    usleep(300 * 1000); // the drawing after the icon line is sent and flushed
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(read_snapshot(&rgb));
    auto near = [&](int x, int y, int r, int g, int b, int tol) { expect_rgb(rgb, x, y, r, g, b, tol); };
    for (int left : {0, 1920}) {
        // The clip's centre square (Y 150, U 60, V 200: R 255, G 107, B 0 by the full-range
        // formula) scaled to the full panel; the stand-in converts with limited range.
        near(left + 960, 540, 255, 107, 0, 30);
        // The icon centred from (940, 520): its opaque half red, its transparent half the video.
        near(left + 945, 540, 255, 0, 0, 4);
        // The first fill column of the bar, opaque 0x1A9CFF, and a pixel of the '0' of "0:01".
        near(left + 128, 1029, 0x1A, 0x9C, 0xFF, 4);
        near(left + 45, 1021, 255, 255, 255, 4);
    }
    kill(player, SIGTERM);
    EXPECT_EQ(ended(), 0) << log();
    tk_stop(panel);
    tk_sh("rm -rf " ICONS);
}

TEST_F(DvrPlayer, ShowIsLoggedOnceTheBarIsOnThePanel)
{
    pid_t panel = tk_start({"panel_sim"}, "/var/log/panel_sim.out");
    ASSERT_GT(panel, 0);
    ASSERT_TRUE(tk_wait_path("/board/.frame/snapshot.sock"));
    start_keyboard();
    start(CLIPS "/long.mp4");
    ASSERT_TRUE(logged("fpv_ipc: subscribed via TCP (fd=")) << log();
    ASSERT_TRUE(logged("fpv_osd: hide\n")) << log(); // 3 s after the start
    const size_t hidden = from + log().find("fpv_osd: hide\n");
    // The drawing reads the 3D flag at most once a second: past that second, a FIFO in
    // its place holds the next drawing until the test writes the flag.
    usleep(1100 * 1000);
    ASSERT_EQ(unlink(SPLIT), 0);
    ASSERT_EQ(mkfifo(SPLIT, 0644), 0);
    keys("EVENT ok released short\n");
    EXPECT_FALSE(tk_wait_text(LOG, "fpv_osd: show\n", 1000, hidden)) << "shown before it was drawn";
    int fd = -1;
    for (int waited = 0; fd < 0 && waited < TK_WAIT_MS; waited += 20) {
        fd = open(SPLIT, O_WRONLY | O_NONBLOCK); // ENXIO until the drawing opens it
        if (fd < 0)
            usleep(20 * 1000);
    }
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "0\n", 2), 2);
    close(fd);
    ASSERT_TRUE(restore_split());
    ASSERT_TRUE(tk_wait_text(LOG, "fpv_osd: show\n", TK_WAIT_MS, hidden)) << log();
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(read_snapshot(&rgb));
    for (int left : {0, 1920}) {
        // The first fill column and a pixel of the first '0' of the position.
        expect_rgb(rgb, left + 128, 1029, 0x1A, 0x9C, 0xFF, 4);
        expect_rgb(rgb, left + 45, 1021, 255, 255, 255, 4);
    }
    kill(player, SIGTERM);
    EXPECT_EQ(ended(), 0) << log();
    tk_stop(panel);
}

TEST_F(DvrPlayer, IconsTallerThanTheIconBandAreRefused)
{
    const struct {
        const char *file;
        uint32_t w, h;
        const char *line;
    } icons[] = {
        {"play.bgra", 4096, 1, "fpv_osd: loaded " ICONS "/play.bgra (4096x1, 16392 bytes)\n"},
        {"forward.bgra", 2, 320, "fpv_osd: loaded " ICONS "/forward.bgra (2x320, 2568 bytes)\n"},
        {"back.bgra", 2, 321, "fpv_osd: load_bgra bogus dims 2x321 in " ICONS "/back.bgra (size=2576)\n"},
    };
    ASSERT_EQ(tk_sh("mkdir -p " ICONS), 0);
    for (const auto &i : icons)
        ASSERT_EQ(tk_write_file(std::string(ICONS "/") + i.file, icon_header(i.w, i.h) + std::string(i.w * i.h * 4, '\x7f')), 0);
    start(CLIPS "/long.mp4");
    ASSERT_TRUE(logged("fpv_osd: init OK (Layer 0, Chn 1)\n")) << log();
    std::string l = log();
    for (const auto &i : icons)
        EXPECT_NE(l.find(i.line), std::string::npos) << i.file << "\n" << l;
    kill(player, SIGTERM);
    EXPECT_EQ(ended(), 0) << log();
    tk_sh("rm -rf " ICONS);
}

TEST_F(DvrPlayer, EnvironmentShapesTheOutputAndTheLogRotates)
{
    ASSERT_EQ(tk_write_file(LOG, std::string(204801, 'x')), 0);
    setenv("FPV_ROTATION", "2", 1);
    setenv("FPV_MIRROR", "3", 1);
    setenv("FPV_VDEC_BUF_CNT", "1", 1);
    start(CLIPS "/long.mp4");
    unsetenv("FPV_ROTATION");
    unsetenv("FPV_MIRROR");
    unsetenv("FPV_VDEC_BUF_CNT");
    from = 0; // the old log went to dvr_player.log.0
    ASSERT_TRUE(logged("fpv_cb: PLAY\n")) << log();
    EXPECT_EQ(file_size(LOG ".0"), 204801u);
    std::string l = log();
    EXPECT_EQ(l.rfind("\n=== dvr_player[", 0), 0u) << l;
    EXPECT_NE(l.find("fpv_core: img=1920x1080 chn_rect=1920x1080 rot=2 mirror=3 (FPV_ROTATION=2)\n"),
              std::string::npos) << l;
    EXPECT_NE(l.find("fpv_core: vdec frame_buf_cnt=3 stream_buf_cnt=8 (env=1)\n"), std::string::npos) << l;
    EXPECT_NE(l.find("fpv_core: override VO(0,0) rect=1920x1080 rot=2 mir=3 ret=0x0\n"), std::string::npos) << l;
    EXPECT_NE(l.find("fpv_core: force Layer 0 splice=RGA ret=0x0\n"), std::string::npos) << l;
    kill(player, SIGTERM);
    EXPECT_EQ(ended(), 0) << log();

    // Values out of range fall back; a failed read of the channel skips the override.
    setenv("FPV_ROTATION", "4", 1);
    start(CLIPS "/long.mp4", "RK_MPI_VO_GetChnAttr");
    unsetenv("FPV_ROTATION");
    ASSERT_TRUE(logged("fpv_cb: PLAY\n")) << log();
    l = log();
    EXPECT_NE(l.find("rot=0 mirror=0 (FPV_ROTATION=4)\n"), std::string::npos) << l;
    EXPECT_NE(l.find("(env=<unset>)\n"), std::string::npos) << l;
    EXPECT_NE(l.find("fpv_core: GetChnAttr(0,0) failed 0xffffffff, skip override\n"), std::string::npos) << l;
    kill(player, SIGTERM);
    EXPECT_EQ(ended(), 0) << log();
}

TEST_F(DvrPlayer, KeysComeBackAfterTheKeyDaemonRestarts)
{
    start_keyboard();
    start(CLIPS "/long.mp4");
    ASSERT_TRUE(logged("fpv_ipc: subscribed via TCP (fd=")) << log();
    ASSERT_TRUE(logged("fpv_cb: PLAY\n")) << log();
    tk_stop(keyboard);
    keyboard = -1;
    size_t at = file_size(LOG);
    start_keyboard();
    ASSERT_TRUE(tk_wait_text(LOG, "fpv_ipc: subscribed via TCP (fd=", TK_WAIT_MS, at)) << log();
    keys("EVENT back released short\n");
    EXPECT_EQ(ended(), 0) << log();
}

TEST_F(DvrPlayer, SeeksStepTwentySecondsEachWay)
{
    start_keyboard();
    start(CLIPS "/minute.mp4");
    ASSERT_TRUE(logged("fpv_ipc: subscribed via TCP (fd=")) << log();
    ASSERT_TRUE(logged("fpv_cb: PLAY\n")) << log();
    // Forward twice (to about 40 s), then back once; each press waits out the
    // cooldown of the one before.
    struct {
        const char *event, *dir;
        long long step;
    } presses[] = {
        {"EVENT right_up released short\n", "FWD", 20000},
        {"EVENT left_up released short\n", "FWD", 20000},
        {"EVENT right_down released short\n", "BACK", -20000},
    };
    size_t at = file_size(LOG);
    for (const auto &p : presses) {
        keys(p.event);
        long long pos = -1, target = -1;
        ASSERT_TRUE(seek_line(p.dir, &at, &pos, &target)) << log();
        if (p.step < 0) {
            ASSERT_GE(pos, -p.step) << "a step back from here would stop at 0";
        }
        EXPECT_EQ(target - pos, p.step) << p.dir << " pos=" << pos;
        ASSERT_TRUE(tk_wait_text(LOG, "fpv_cb: SEEK_END\n", TK_WAIT_MS, at)) << log();
        usleep(1000 * 1000);
    }
    EXPECT_EQ(log().find("ignored"), std::string::npos) << log();
    EXPECT_EQ(log().find("EOF, looping"), std::string::npos) << log();
    kill(player, SIGTERM);
    EXPECT_EQ(ended(), 0) << log();
}

static long long mono_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

TEST_F(DvrPlayer, SeekCooldownIgnoresASecondPressWithin800ms)
{
    start_keyboard();
    start(CLIPS "/minute.mp4");
    ASSERT_TRUE(logged("fpv_ipc: subscribed via TCP (fd=")) << log();
    ASSERT_TRUE(logged("fpv_cb: PLAY\n")) << log();
    const char *fwd = "EVENT right_up released short\n";
    // A press 300 ms after a seek that has ended is ignored for the cooldown, not
    // for the seek still running. On a machine too busy to end the seek and send
    // the press within 500 ms of the first, the round shows nothing and is repeated.
    bool shown = false;
    size_t at = file_size(LOG);
    for (int round = 0; round < 5 && !shown; round++) {
        const long long sent = mono_ms();
        keys(fwd);
        long long pos = -1, target = -1;
        ASSERT_TRUE(seek_line("FWD", &at, &pos, &target)) << log();
        const long long seen = mono_ms(); // the player stamped its request before this
        ASSERT_TRUE(tk_wait_text(LOG, "fpv_cb: SEEK_END\n", TK_WAIT_MS, at)) << log();
        const long long ended_at = mono_ms();
        if (ended_at < sent + 300)
            usleep((useconds_t)(sent + 300 - ended_at) * 1000);
        if (mono_ms() <= sent + 500) {
            size_t second = file_size(LOG);
            keys(fwd);
            ASSERT_TRUE(tk_wait_text(LOG, "fpv_ipc: key=RIGHT_UP -> 106\n", TK_WAIT_MS, second)) << log();
            ASSERT_TRUE(tk_wait_text(LOG, "fpv_key: SEEK FWD ", TK_WAIT_MS, second)) << log();
            std::string l = tk_read_file(LOG).substr(second);
            EXPECT_NE(l.find("fpv_key: SEEK FWD ignored (busy/cooldown)\n"), std::string::npos) << l;
            EXPECT_EQ(l.find("fpv_key: SEEK FWD pos="), std::string::npos) << l;
            shown = true;
        }
        // 900 ms after the taken press: taken.
        const long long now = mono_ms();
        if (now < seen + 900)
            usleep((useconds_t)(seen + 900 - now) * 1000);
        size_t third = file_size(LOG);
        keys(fwd);
        long long pos3 = -1, target3 = -1;
        ASSERT_TRUE(seek_line("FWD", &third, &pos3, &target3)) << log();
        EXPECT_EQ(target3 - pos3, 20000);
        at = third;
        ASSERT_TRUE(tk_wait_text(LOG, "fpv_cb: SEEK_END\n", TK_WAIT_MS, at)) << log();
        usleep(1000 * 1000);
        if (!shown) { // start again from the beginning, so the next round's seeks land inside
            kill(player, SIGTERM);
            ASSERT_EQ(ended(), 0) << log();
            start(CLIPS "/minute.mp4");
            ASSERT_TRUE(logged("fpv_ipc: subscribed via TCP (fd=")) << log();
            ASSERT_TRUE(logged("fpv_cb: PLAY\n")) << log();
            at = file_size(LOG);
        }
    }
    EXPECT_TRUE(shown) << "no round ended its seek within 500 ms";
    kill(player, SIGTERM);
    EXPECT_EQ(ended(), 0) << log();
}
