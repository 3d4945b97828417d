// The panel-safe input switch on the board with the real vq_devctl: the order in which
// the panel nodes and video_input are written, as seen by inotify on the board's files,
// and the UI lock file of the menu and wallpaper modes, which never follows a link.
#include "fpga_path.h"
#include "testkit.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

class FpgaPulse : public ::testing::Test {
  protected:
    static pid_t devctl;
    static void SetUpTestSuite()
    {
        devctl = tk_start({"vq_devctl", "-d", "/dev/ttyS5"}, "/var/log/vq_devctl.out");
        ASSERT_GT(devctl, 0);
        ASSERT_TRUE(tk_wait_syslog("server listening on /tmp/vq_devctl.sock"));
    }
    static void TearDownTestSuite()
    {
        if (devctl > 0)
            tk_stop(devctl);
    }
    void SetUp() override { fpga_path_init(nullptr); }
};
pid_t FpgaPulse::devctl = -1;

// Names of the files closed after writing in the panel and FPGA folders, in order.
static std::vector<std::string> drain(int fd)
{
    std::vector<std::string> names;
    char buf[4096] __attribute__((aligned(__alignof__(struct inotify_event))));
    ssize_t n;
    while ((n = read(fd, buf, sizeof(buf))) > 0) {
        for (char *p = buf; p < buf + n;) {
            auto *ev = (struct inotify_event *)p;
            if (ev->len > 0)
                names.push_back(ev->name);
            p += sizeof(*ev) + ev->len;
        }
    }
    return names;
}

TEST_F(FpgaPulse, PanelSleepsAroundTheInputChange)
{
    ASSERT_EQ(tk_write_file(FPGA_VIDEO_INPUT, "1\n"), 0);
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_GE(inotify_add_watch(fd, FPGA_PANEL_DIR, IN_CLOSE_WRITE), 0);
    ASSERT_GE(inotify_add_watch(fd, FPGA_NODE_DIR, IN_CLOSE_WRITE), 0);

    EXPECT_EQ(set_video_input(0, "test"), 0);
    std::vector<std::string> want = {"sleep_in", "video_input", "fpga_reset", "sleep_out"};
    EXPECT_EQ(drain(fd), want);
    EXPECT_EQ(tk_read_file(FPGA_VIDEO_INPUT), "0");
    for (const char *node : {FPGA_PANEL_SLEEP_IN, FPGA_PANEL_RESET, FPGA_PANEL_SLEEP_OUT})
        EXPECT_EQ(tk_read_file(node), "1") << node;

    // Without the daemon the request fails: no reset, but the panels wake again.
    tk_stop(devctl);
    devctl = -1;
    EXPECT_NE(set_video_input(1, "test"), 0);
    want = {"sleep_in", "sleep_out"};
    EXPECT_EQ(drain(fd), want);
    EXPECT_EQ(tk_read_file(FPGA_VIDEO_INPUT), "0");
    close(fd);
}

TEST_F(FpgaPulse, UiLockFollowsTheMode)
{
    unlink(FPGA_UI_LOCK);
    fpga_on_menu();
    EXPECT_EQ(tk_read_file(FPGA_UI_LOCK), "visor-menu\n");
    struct stat st;
    ASSERT_EQ(stat(FPGA_UI_LOCK, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(tk_read_file(FPGA_OSD_OUT1) + tk_read_file(FPGA_OSD_OUT3) + tk_read_file(FPGA_OSD_OUT2), "000");
    fpga_on_wallpaper();
    EXPECT_FALSE(tk_wait_path(FPGA_UI_LOCK, true, 0));
    fpga_on_diopter();
    EXPECT_TRUE(tk_wait_path(FPGA_UI_LOCK, true, 0));

    // A link planted at the lock's path is not followed.
    unlink(FPGA_UI_LOCK);
    ASSERT_EQ(tk_write_file("/userdata/victim", "keep"), 0);
    ASSERT_EQ(symlink("/userdata/victim", FPGA_UI_LOCK), 0);
    fpga_on_menu();
    EXPECT_EQ(tk_read_file("/userdata/victim"), "keep");
    unlink(FPGA_UI_LOCK);
}
