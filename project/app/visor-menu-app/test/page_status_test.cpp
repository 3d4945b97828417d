// OSD status page: each switch saves both flags and reaches the real hud_app as one FIFO
// line; without a reader, or with a full FIFO, the line is dropped whole and the page
// neither blocks nor stops saving.
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "pages.h"
#include "page_bench.h"
#include "testkit.h"

#define FIFO "/tmp/osd_cmd"
#define HUD_OUT "/var/log/hud_app.out"
// P: is the drive letter in the graphics library's file paths; the image source read from a row
// includes it.
#define ICONS "P:/oem/usr/share/visor-menu-app/"

// Each test begins without a FIFO and with both flags on in memory, so the FIFO's state is decided
// by the test: made by hud_app, made by hand, or left absent.
class PageStatus : public ::testing::Test {
protected:
    static void TearDownTestSuite() { page_bench_stop(); }
    void SetUp() override
    {
        // A FIFO stays in the file system after its processes end, so it is removed both before
        // and after each test.
        unlink(FIFO);
        page_bench_screen_start();
        settings_defaults(settings_get_mutable()); // both widgets shown
    }
    void TearDown() override
    {
        page_bench_screen_stop();
        unlink(FIFO);
    }
    static std::string icon(const char *row) { return page_bench_row_image(page_bench_row(row)); }
    // False also when the settings file can't be read. Both flags are compared because one switch
    // saves the two together.
    static bool saved(bool latency, bool distance)
    {
        menu_settings_t s;
        return page_bench_saved(&s) && s.osd_latency == latency && s.osd_distance == distance;
    }
};

TEST_F(PageStatus, SwitchesReachTheRunningOverlay)
{
    pid_t hud = tk_start({"hud_app"}, HUD_OUT);
    ASSERT_GT(hud, 0);
    // The keys must wait for this line: without a reader on the FIFO the page drops what it sends,
    // and the waits below would time out.
    ASSERT_TRUE(tk_wait_text(HUD_OUT, "[OSD] Control FIFO: /tmp/osd_cmd\n"));

    page_bench_open(page_status_get());
    EXPECT_TRUE(page_bench_row_selected(page_bench_row("Latency")));
    EXPECT_EQ(icon("Latency"), ICONS "ic_switch_on.png");
    EXPECT_EQ(icon("Distance"), ICONS "ic_switch_on.png");

    // Distance twice: 0 then 1, each line whole, the file saved each time.
    size_t mark = tk_read_file(HUD_OUT).size();
    page_bench_keys("DE");
    EXPECT_EQ(icon("Distance"), ICONS "ic_switch_off.png");
    EXPECT_TRUE(saved(true, false));
    // mark is the output's length before the key press, so text that was already there can't
    // satisfy the wait.
    EXPECT_TRUE(tk_wait_text(HUD_OUT, "[OSD] show_distance -> 0 (fifo)\n", TK_WAIT_MS, mark));
    // Measured again before each press, so that every wait covers only the output of its own
    // switch.
    mark = tk_read_file(HUD_OUT).size();
    page_bench_keys("E");
    EXPECT_EQ(icon("Distance"), ICONS "ic_switch_on.png");
    EXPECT_TRUE(saved(true, true));
    EXPECT_TRUE(tk_wait_text(HUD_OUT, "[OSD] show_distance -> 1 (fifo)\n", TK_WAIT_MS, mark));

    mark = tk_read_file(HUD_OUT).size();
    page_bench_keys("UE");
    EXPECT_EQ(icon("Latency"), ICONS "ic_switch_off.png");
    EXPECT_TRUE(saved(false, true));
    EXPECT_TRUE(tk_wait_text(HUD_OUT, "[OSD] show_delay -> 0 (fifo)\n", TK_WAIT_MS, mark));
    EXPECT_TRUE(page_bench_page_open());

    std::string log = page_bench_log();
    // The two indexes differ: item[1] and toggle[0] are Latency, item[2] and toggle[1] are
    // Distance.
    for (const char *line : {"[NAV] status: select item[2]\n", "[NAV] status: ENTER -> toggle[1]=0\n",
                             "[NAV] status: ENTER -> toggle[1]=1\n", "[NAV] status: select item[1]\n",
                             "[NAV] status: ENTER -> toggle[0]=0\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    // Searches the whole output, so a torn or joined line that hud_app rejected during any of the
    // switches would show here.
    EXPECT_EQ(tk_read_file(HUD_OUT).find("Unknown cmd"), std::string::npos) << tk_read_file(HUD_OUT);

    page_bench_keys("X");
    EXPECT_FALSE(page_bench_page_open());
    EXPECT_EQ(tk_exit_code(tk_stop(hud)), 0);
}

// The FIFO as the test's own reader holds it: the read end, and a write end that fills it.
struct fifo_ends_t {
    int rd = -1, wr = -1;
    // -1 marks an end not opened. The object lives for one case of the loop, so its ends are
    // closed before the next case and also when an ASSERT returns early.
    ~fifo_ends_t()
    {
        if (rd >= 0)
            close(rd);
        if (wr >= 0)
            close(wr);
    }
};

static std::string drain(int fd)
{
    std::string got;
    char buf[4096];
    ssize_t n;
    // The read end has to be non-blocking: with a writer still open, an empty pipe then gives -1
    // and ends the loop, where a blocking read would hang.
    while ((n = read(fd, buf, sizeof buf)) > 0)
        got.append(buf, (size_t)n);
    return got;
}

TEST_F(PageStatus, WithoutRoomOrReaderTheLineIsDroppedWhole)
{
    enum { ABSENT, NO_READER, FULL };
    struct {
        const char *what;
        int fifo;
    } cases[] = {{"no FIFO", ABSENT}, {"FIFO left without a reader", NO_READER}, {"FIFO one byte short", FULL}};
    // 13 bytes with the newline; the FULL case computes its free space from this length.
    const std::string line = "show_delay 0\n";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        unlink(FIFO);
        // With the old file gone, saved() can only succeed through a save made in this case.
        unlink(PAGE_BENCH_SETTINGS);
        fifo_ends_t ends;
        std::string filler;
        if (c.fifo != ABSENT) {
            ASSERT_EQ(mkfifo(FIFO, 0666), 0);
        }
        if (c.fifo == FULL) {
            // One page of pipe holding all but line.size() - 1 bytes: the text fits, the
            // newline does not. A line written in two parts would leave a broken line.
            ends.rd = open(FIFO, O_RDONLY | O_NONBLOCK);
            // The read end comes first, because a non-blocking open for writing fails on a FIFO
            // that has no reader.
            ends.wr = open(FIFO, O_WRONLY | O_NONBLOCK);
            ASSERT_GE(ends.wr, 0);
            // The call returns the size the kernel really set, and the filler is computed from it.
            int size = fcntl(ends.wr, F_SETPIPE_SZ, 4096);
            ASSERT_EQ(size, 4096);
            // 4096 - 12 = 4084 bytes of filler leave room for 12 of the line's 13 bytes.
            filler.assign((size_t)size - (line.size() - 1), 'x');
            ASSERT_EQ(write(ends.wr, filler.data(), filler.size()), (ssize_t)filler.size());
        }

        page_bench_open(page_status_get());
        page_bench_keys("E"); // latency off
        EXPECT_EQ(icon("Latency"), ICONS "ic_switch_off.png");
        EXPECT_TRUE(saved(false, true));
        EXPECT_TRUE(page_bench_page_open());
        if (c.fifo == FULL) {
            std::string got = drain(ends.rd);
            // Exactly the 4084 filler bytes must come back; one more would be part of the dropped
            // line. Draining also makes the room the next press needs.
            EXPECT_EQ(got.size(), filler.size()) << "nothing of the line was written: " << got.substr(filler.size());
            page_bench_keys("E"); // room again: the next line arrives whole
            // The dropped line is not sent later: only the new state arrives.
            EXPECT_EQ(drain(ends.rd), "show_delay 1\n");
            EXPECT_TRUE(saved(true, true));
        }
        EXPECT_EQ(page_bench_log().find("osd_cmd"), std::string::npos) << "dropped without a log line";
        page_bench_keys("X");
        page_bench_container_clean();
        // The first two cases end with latency off in memory. Without this the next case's ENTER
        // would switch it on, and the checks for "off" would fail.
        settings_get_mutable()->osd_latency = true;
    }
}

TEST_F(PageStatus, SelectionStopsAtBothRows)
{
    page_bench_open(page_status_get());
    page_bench_log();
    // A move at the end of the list still logs a line, with the position unchanged.
    page_bench_keys("U");
    EXPECT_EQ(page_bench_log(), "[NAV] status: select item[1]\n");
    EXPECT_TRUE(page_bench_row_selected(page_bench_row("Latency")));
    // The second move finds Distance already selected and stays there, without wrapping to
    // Latency.
    page_bench_keys("DD");
    EXPECT_EQ(page_bench_log(), "[NAV] status: select item[2]\n[NAV] status: select item[2]\n");
    EXPECT_TRUE(page_bench_row_selected(page_bench_row("Distance")));
    EXPECT_FALSE(page_bench_row_selected(page_bench_row("Latency")));
    EXPECT_FALSE(page_bench_row_selected(page_bench_row("OSD Status")));
    menu_settings_t s;
    EXPECT_FALSE(page_bench_saved(&s)) << "moving saves nothing";

    // Flags come from the settings at every opening.
    page_bench_keys("X");
    page_bench_container_clean();
    // Changed in memory while the page is closed, with no save, so the icon below can only come
    // from reading the settings again at the opening.
    settings_get_mutable()->osd_distance = false;
    page_bench_open(page_status_get());
    EXPECT_EQ(icon("Distance"), ICONS "ic_switch_off.png");
    EXPECT_EQ(icon("Latency"), ICONS "ic_switch_on.png");
}
