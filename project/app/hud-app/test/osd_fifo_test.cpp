// The overlay's command FIFO: each command's effect on the program state as a table, and
// the FIFO itself at a private path: lines cut at newlines, and writers that open after
// another one closed still reach the reader.
#include "osd_app.h"
#include "osd_fifo.h"

#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
struct expect_t {
    int recording, latency, distance, bat_low, paused;
    const char *bat_text;
    bool redraw, force;
    const char *log;
};

struct OsdFifo : testing::Test {
    void SetUp() override
    {
        osd_app_reset();
        osd_app()->redraw_due = false;
    }
};

// Writes text to the FIFO as the system's writers do: open non-blocking, write, close.
int send(const std::string &path, const std::string &text)
{
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    ssize_t n = write(fd, text.data(), text.size());
    close(fd);
    return n == (ssize_t)text.size() ? 0 : -1;
}
}

TEST_F(OsdFifo, CommandsAsATable)
{
    struct {
        const char *line;
        expect_t want;
    } table[] = {
        {"rec_on", {1, 1, 1, 0, 0, "--v", true, true, "[OSD] Recording ON (force refresh)\n"}},
        {"rec_off", {0, 1, 1, 0, 0, "--v", true, true, "[OSD] Recording OFF (force refresh)\n"}},
        {"show_delay 0", {0, 0, 1, 0, 0, "--v", false, false, "[OSD] show_delay -> 0 (fifo)\n"}},
        {"show_delay 7", {0, 1, 1, 0, 0, "--v", false, false, "[OSD] show_delay -> 1 (fifo)\n"}},
        {"show_distance 0", {0, 1, 0, 0, 0, "--v", false, false, "[OSD] show_distance -> 0 (fifo)\n"}},
        {"  show_distance   1  ", {0, 1, 1, 0, 0, "--v", false, false, "[OSD] show_distance -> 1 (fifo)\n"}},
        {"gnd_bat low 11.1v", {0, 1, 1, 1, 0, "11.1v", true, false, ""}},
        {"gnd_bat ok", {0, 1, 1, 0, 0, "--v", true, false, ""}},
        {"gnd_bat low 123456789012345678", {0, 1, 1, 1, 0, "123456789012345", true, false, ""}},
        {"pause", {0, 1, 1, 0, 1, "--v", false, false, "[OSD] Paused (menu active)\n"}},
        {"resume", {0, 1, 1, 0, 0, "--v", false, false, "[OSD] Resumed (wallpaper)\n"}},
        {"show_delay", {0, 1, 1, 0, 0, "--v", false, false, "[OSD] Unknown cmd: show_delay\n"}},
        {"gnd_bat", {0, 1, 1, 0, 0, "--v", false, false, "[OSD] Unknown cmd: gnd_bat\n"}},
        {"REC_ON", {0, 1, 1, 0, 0, "--v", false, false, "[OSD] Unknown cmd: REC_ON\n"}},
        {"", {0, 1, 1, 0, 0, "--v", false, false, ""}},
        {" \t ", {0, 1, 1, 0, 0, "--v", false, false, ""}},
    };
    for (const auto &row : table) {
        SetUp();
        if (std::string(row.line) == "resume")
            osd_app()->paused = 1;
        testing::internal::CaptureStdout();
        osd_fifo_line(row.line);
        std::string out = testing::internal::GetCapturedStdout();
        const osd_app_t *app = osd_app();
        const expect_t &w = row.want;
        EXPECT_EQ(app->status.recording, w.recording) << row.line;
        EXPECT_EQ(app->show_latency, w.latency) << row.line;
        EXPECT_EQ(app->show_distance, w.distance) << row.line;
        EXPECT_EQ(app->status.bat_low, w.bat_low) << row.line;
        EXPECT_STREQ(app->status.bat_text, w.bat_text) << row.line;
        EXPECT_EQ(app->paused, w.paused) << row.line;
        EXPECT_EQ(app->redraw_due, w.redraw) << row.line;
        EXPECT_EQ(app->force_refresh, w.force) << row.line;
        EXPECT_EQ(out, w.log) << row.line;
    }
}

TEST_F(OsdFifo, LinesOfOneReadAndWritersAfterAClose)
{
    char dir[] = "/tmp/osd_fifo_testXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/osd_cmd";
    ASSERT_EQ(send(path, "x"), -1); // nothing there yet
    close(open(path.c_str(), O_CREAT | O_WRONLY, 0600)); // a stale plain file is replaced
    testing::internal::CaptureStdout();
    ASSERT_EQ(osd_fifo_open(path.c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0666u);

    ASSERT_EQ(send(path, "rec_on\nshow_delay 0\n\ngnd_bat low 10.2v\n"), 0);
    osd_fifo_poll();
    EXPECT_EQ(osd_app()->status.recording, 1);
    EXPECT_EQ(osd_app()->show_latency, 0);
    EXPECT_STREQ(osd_app()->status.bat_text, "10.2v");

    // The writer has closed: passes without a writer keep the FIFO open for the next ones.
    for (int i = 0; i < 3; i++)
        osd_fifo_poll();
    for (const char *line : {"rec_off\n", "show_delay 1\n"}) {
        ASSERT_EQ(send(path, line), 0) << line;
        osd_fifo_poll();
    }
    EXPECT_EQ(osd_app()->status.recording, 0);
    EXPECT_EQ(osd_app()->show_latency, 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[OSD] Control FIFO: " + path + "\n"), std::string::npos);

    osd_fifo_close();
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    osd_fifo_poll(); // without a FIFO: nothing
    rmdir(dir);
}
