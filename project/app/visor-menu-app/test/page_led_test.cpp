// LED effects page with the live vq_rgbled: values opened corrected, each row edited in
// place with wrap-around, every step saved and sent at once (colour then effect while on,
// effect then black while off), seen in the daemon's request log and on the strip, and
// the edit marker under the edited row's value.
#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "lv_test.h"
#include "pages.h"
#include "page_bench.h"
#include "testkit.h"

// The tests watch the daemon from two sides: the lines it writes to SET_LED, caught in a FIFO, and
// the requests it logs to SYSLOG, searched from a byte offset. A mark is taken on either before
// the keys are sent, so output of an earlier step can't satisfy a later check.
#define SET_LED "/sys/class/sk6812/fpv/set_led"
#define SYSLOG "/var/log/messages"

static pid_t rgbled_pid = -1;

// The daemon writes the static fill one LED at a time to set_led: the node becomes a FIFO
// that the test reads line by line.
static struct {
    int fd = -1;
    // Tail of a line whose newline has not been read yet; the next read continues it.
    std::string pending;
    // Complete lines since the last mark, without their newline.
    std::vector<std::string> seen;
} led_lines;

static void led_lines_open()
{
    // mkfifo fails on an existing path, so whatever is there has to go first.
    unlink(SET_LED);
    ASSERT_EQ(mkfifo(SET_LED, 0666), 0);
    // With O_RDWR the test itself holds a write end, so the read never reports end of file when
    // the daemon closes the node. O_NONBLOCK lets the read loop end once the FIFO is empty.
    led_lines.fd = open(SET_LED, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(led_lines.fd, 0);
}

static void led_lines_read()
{
    char buf[512];
    ssize_t n;
    while ((n = read(led_lines.fd, buf, sizeof buf)) > 0)
        led_lines.pending.append(buf, (size_t)n);
    // One read may hold several lines or stop inside one, so only text up to a newline is moved to
    // seen.
    for (size_t nl; (nl = led_lines.pending.find('\n')) != std::string::npos;) {
        led_lines.seen.push_back(led_lines.pending.substr(0, nl));
        led_lines.pending.erase(0, nl + 1);
    }
}

// Forgets what was written so far.
static void led_lines_mark()
{
    // Lines still waiting in the FIFO belong to the time before the mark, so they are drained
    // before seen is cleared.
    led_lines_read();
    led_lines.seen.clear();
}

// True when, since the mark, the fill LEDs 4..17 were written in order with colour.
static bool wait_fill(const std::string &colour)
{
    std::vector<std::string> want;
    // Fourteen lines, for "40 40 40" running from "4 40 40 40" to "17 40 40 40".
    for (int i = 4; i <= 17; i++)
        want.push_back(std::to_string(i) + " " + colour);
    for (int waited = 0; waited < TK_WAIT_MS; waited += 20) {
        led_lines_read();
        // The fourteen lines must stand next to each other; other lines may come before or after
        // the run, such as the fill of an intermediate step.
        if (std::search(led_lines.seen.begin(), led_lines.seen.end(), want.begin(), want.end()) != led_lines.seen.end())
            return true;
        struct pollfd p = {led_lines.fd, POLLIN, 0};
        // Returns early when data arrives, otherwise sets the pace of the loop at 20 ms.
        poll(&p, 1, 20);
    }
    return false;
}

// True when the daemon logged the lines in this order after mark.
static bool requests_in_order(size_t mark, const std::vector<std::string> &lines)
{
    size_t at = mark;
    for (const auto &line : lines) {
        if (!tk_wait_text(SYSLOG, line, TK_WAIT_MS, at))
            return false;
        // Continues behind the match, so each line must come after the one before it, and a line
        // listed twice would have to be logged twice.
        at = tk_read_file(SYSLOG).find(line, at) + line.size();
    }
    return true;
}

static size_t syslog_mark() { return tk_read_file(SYSLOG).size(); }

// Daemon and FIFO are shared by the whole suite, while each test gets its own bench screen. Tests
// therefore set the settings they need with stored() and take fresh marks.
class PageLed : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        unlink(PAGE_BENCH_SETTINGS);
        // The FIFO has to be in place before the daemon starts, or its first writes could go
        // elsewhere.
        led_lines_open();
        // Taken before the start, so the "listening" line of an earlier run is not mistaken for
        // this one.
        size_t mark = syslog_mark();
        rgbled_pid = tk_start({"vq_rgbled"}, "/var/log/vq_rgbled.out");
        ASSERT_GT(rgbled_pid, 0);
        ASSERT_TRUE(tk_wait_text(SYSLOG, "[RGB-IPC] listening on /tmp/vq_rgbled.sock", TK_WAIT_MS, mark));
    }
    static void TearDownTestSuite()
    {
        if (rgbled_pid > 0)
            tk_stop(rgbled_pid);
        // -1 means no daemon to stop; the last test sets it too, after stopping the daemon itself.
        rgbled_pid = -1;
        if (led_lines.fd >= 0)
            close(led_lines.fd);
        led_lines.fd = -1;
        page_bench_stop();
    }
    void SetUp() override { page_bench_screen_start(); }
    void TearDown() override { page_bench_screen_stop(); }

    // Changes the settings in memory only, without writing the file, and takes out-of-range
    // numbers as they are.
    static void stored(bool enabled, int32_t color, int32_t effect)
    {
        menu_settings_t *s = settings_get_mutable();
        s->led_enabled = enabled;
        s->led_color = color;
        s->led_effect = effect;
    }
    // The value label of a row (its second label).
    static lv_obj_t *value_label(const char *row_name)
    {
        lv_obj_t *row = page_bench_row(row_name);
        int n = 0;
        for (uint32_t i = 0; row && i < lv_obj_get_child_cnt(row); i++) {
            lv_obj_t *child = lv_obj_get_child(row, (int32_t)i);
            // Only labels advance n, so other children of the row don't shift the count.
            if (lv_obj_check_type(child, &lv_label_class) && n++ == 1)
                return child;
        }
        return nullptr;
    }
    static std::string value(const char *row_name)
    {
        lv_obj_t *label = value_label(row_name);
        return label ? lv_label_get_text(label) : "";
    }
    // The edit marker: the one plain object in row, or null.
    static lv_obj_t *marker_in(const char *row_name)
    {
        lv_obj_t *row = page_bench_row(row_name);
        for (uint32_t i = 0; row && i < lv_obj_get_child_cnt(row); i++) {
            lv_obj_t *child = lv_obj_get_child(row, (int32_t)i);
            // The type check is for the exact class, so labels don't match although they derive
            // from lv_obj.
            if (lv_obj_check_type(child, &lv_obj_class))
                return child;
        }
        return nullptr;
    }
};

TEST_F(PageLed, OpensOnCorrectedValuesAndSavesThemOnlyWithAStep)
{
    // The last two cases are out of range: colours 9 and -1 both open as entry 3, Flame Purple,
    // and effects 4 and -7 as entry 3, Calm.
    struct {
        bool enabled;
        int32_t color, effect;
        const char *sw, *col, *eff;
    } cases[] = {
        {true, 0, 0, "< On >", "< Rose Red >", "< Phantom >"},
        {false, 5, 2, "< Off >", "< Silver >", "< Flow >"},
        {true, 9, 4, "< On >", "< Flame Purple >", "< Calm >"},
        {true, -1, -7, "< On >", "< Flame Purple >", "< Calm >"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.color);
        stored(c.enabled, c.color, c.effect);
        page_bench_open(page_led_get());
        EXPECT_NE(lv_test_find_by_text(page_bench_container(), "LED Effects"), nullptr);
        EXPECT_EQ(value("Switch"), c.sw);
        EXPECT_EQ(value("Color"), c.col);
        EXPECT_EQ(value("Effect"), c.eff);
        EXPECT_TRUE(page_bench_row_selected(page_bench_row("Switch")));
        page_bench_keys("X");
        page_bench_container_clean();
        EXPECT_EQ(settings_get()->led_color, c.color) << "kept in the page only";
    }
    menu_settings_t saved;
    EXPECT_FALSE(page_bench_saved(&saved));

    // A step on another row writes the corrected colour too.
    stored(true, 9, 1);
    page_bench_open(page_led_get());
    // Two downs reach Effect, ENTER locks it and right steps it from 1 to 2.
    page_bench_keys("DDER");
    EXPECT_EQ(value("Effect"), "< Flow >");
    ASSERT_TRUE(page_bench_saved(&saved));
    EXPECT_EQ(saved.led_color, 3);
    EXPECT_EQ(saved.led_effect, 2);
    EXPECT_TRUE(saved.led_enabled);
}

TEST_F(PageLed, StepsWrapAndEachReachesTheStripColourFirst)
{
    stored(true, 0, 3);
    page_bench_open(page_led_get());
    page_bench_log();
    size_t mark = syslog_mark();
    led_lines_mark();
    // Down selects Color and ENTER locks it; from then on up and down change the value, here from
    // 0 round to 5.
    page_bench_keys("DEU"); // back from Rose Red
    EXPECT_EQ(value("Color"), "< Silver >");
    std::string log = page_bench_log();
    EXPECT_NE(log.find("[NAV] led: lock row 2 for editing\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[LED] update: color=5 effect=3\n"), std::string::npos) << log;
    // The page's effect number is not the daemon's: entry 3 goes out as effect=0, entry 0 as 5 and
    // entry 2 as 3.
    EXPECT_TRUE(requests_in_order(mark, {"[RGB-IPC] custom rgb (40,40,40)", "[RGB-IPC] effect=0 speed=0 brightness=0"}));
    EXPECT_TRUE(wait_fill("40 40 40"));
    led_lines_mark();
    // 5 wraps to 0, then goes on to 1.
    page_bench_keys("DD"); // forward from Silver twice
    EXPECT_EQ(value("Color"), "< Mountain Green >");
    EXPECT_TRUE(wait_fill("0 50 0"));
    menu_settings_t saved;
    ASSERT_TRUE(page_bench_saved(&saved));
    EXPECT_EQ(saved.led_color, 1);

    page_bench_keys("EDE"); // unlock, down to Effect, lock
    EXPECT_NE(page_bench_log().find("[NAV] led: unlock row 2\n[NAV] led: lock row 3 for editing\n"), std::string::npos);
    mark = syslog_mark();
    page_bench_keys("R"); // forward from Calm
    EXPECT_EQ(value("Effect"), "< Phantom >");
    EXPECT_TRUE(requests_in_order(mark, {"[RGB-IPC] custom rgb (0,50,0)", "[RGB-IPC] effect=5 speed=0 brightness=0"}));
    mark = syslog_mark();
    page_bench_keys("LL"); // back over Calm to Flow
    EXPECT_EQ(value("Effect"), "< Flow >");
    ASSERT_TRUE(page_bench_saved(&saved));
    EXPECT_EQ(saved.led_effect, 2);
    // The first line comes from the step onto Calm, so the colour and effect after it must belong
    // to the step onto Flow.
    EXPECT_TRUE(requests_in_order(mark, {"[RGB-IPC] effect=0 speed=0", "[RGB-IPC] custom rgb (0,50,0)",
                                         "[RGB-IPC] effect=3 speed=0 brightness=0"}));
}

TEST_F(PageLed, SwitchTogglesBothWaysAndOffKeepsTheFillBlack)
{
    stored(true, 2, 3);
    page_bench_open(page_led_get());
    page_bench_log();
    size_t mark = syslog_mark();
    led_lines_mark();
    page_bench_keys("ED");
    EXPECT_EQ(value("Switch"), "< Off >");
    EXPECT_NE(page_bench_log().find("[LED] off (fill LEDs blacked out, battery untouched)\n"), std::string::npos);
    // The reverse of the order used while on: the effect goes first, then black.
    EXPECT_TRUE(requests_in_order(mark, {"[RGB-IPC] effect=0 speed=0 brightness=0", "[RGB-IPC] custom rgb (0,0,0)"}));
    EXPECT_TRUE(wait_fill("0 0 0"));
    led_lines_mark();
    page_bench_keys("U");
    EXPECT_EQ(value("Switch"), "< On >");
    EXPECT_TRUE(wait_fill("0 0 50"));
    // Without a new mark the black fill of the first switch-off would satisfy the check below.
    led_lines_mark();
    page_bench_keys("L");
    EXPECT_EQ(value("Switch"), "< Off >");
    EXPECT_TRUE(wait_fill("0 0 0"));

    // Off: a colour step is saved and sends the off request again, not the colour.
    page_bench_log();
    mark = syslog_mark();
    // Unlocks Switch, moves down to Color, locks it and steps from 2 to 3.
    page_bench_keys("EDER");
    EXPECT_EQ(value("Color"), "< Flame Purple >");
    std::string log = page_bench_log();
    EXPECT_NE(log.find("[LED] off (fill LEDs blacked out"), std::string::npos) << log;
    EXPECT_EQ(log.find("[LED] update"), std::string::npos) << log;
    menu_settings_t saved;
    ASSERT_TRUE(page_bench_saved(&saved));
    EXPECT_FALSE(saved.led_enabled);
    EXPECT_EQ(saved.led_color, 3);
    EXPECT_TRUE(requests_in_order(mark, {"[RGB-IPC] effect=0 speed=0 brightness=0", "[RGB-IPC] custom rgb (0,0,0)"}));
    // Looked for only after the off request has been logged, so the step has already reached the
    // daemon.
    EXPECT_EQ(tk_read_file(SYSLOG).find("custom rgb (25,0,50)", mark), std::string::npos);
}

TEST_F(PageLed, BrowsingStopsAtTheEndsAndTheMarkerFollowsTheEditedRow)
{
    stored(true, 0, 0);
    page_bench_open(page_led_get());
    page_bench_log();
    page_bench_keys("ULR"); // nothing while browsing at the top
    EXPECT_TRUE(page_bench_row_selected(page_bench_row("Switch")));
    EXPECT_EQ(value("Switch"), "< On >");
    // Two downs reach Effect; the other two must neither wrap nor log anything.
    page_bench_keys("DDDD");
    EXPECT_TRUE(page_bench_row_selected(page_bench_row("Effect")));
    EXPECT_FALSE(page_bench_row_selected(page_bench_row("Color")));
    EXPECT_EQ(page_bench_log(), "");
    menu_settings_t saved;
    EXPECT_FALSE(page_bench_saved(&saved));

    page_bench_keys("UE");
    lv_obj_t *marker = marker_in("Color");
    ASSERT_NE(marker, nullptr);
    EXPECT_FALSE(lv_obj_has_flag(marker, LV_OBJ_FLAG_HIDDEN));
    EXPECT_EQ(marker_in("Switch"), nullptr);
    lv_area_t m, v;
    lv_obj_get_coords(marker, &m);
    lv_obj_get_coords(value_label("Color"), &v);
    EXPECT_EQ(lv_area_get_width(&m), 160);
    EXPECT_EQ(lv_area_get_height(&m), 6);
    // LVGL coordinates include the last pixel: with v.y2 at 99, the first free line is 100 and a
    // gap of 6 puts the marker at 106.
    EXPECT_EQ(m.y1, v.y2 + 1 + 6);
    // Halving integer sums can shift a centre by one pixel.
    EXPECT_NEAR((m.x1 + m.x2) / 2, (v.x1 + v.x2) / 2, 1);
    EXPECT_EQ(lv_obj_get_style_bg_color(marker, 0).full, lv_color_white().full);

    // ESC while editing unlocks only; the second leaves.
    page_bench_log();
    page_bench_keys("X");
    EXPECT_EQ(page_bench_log(), "[NAV] led: unlock row 2\n");
    // Unlocking hides the marker but keeps the object, so the pointer is still valid here.
    EXPECT_TRUE(lv_obj_has_flag(marker, LV_OBJ_FLAG_HIDDEN));
    EXPECT_TRUE(page_bench_page_open());
    page_bench_keys("X");
    EXPECT_FALSE(page_bench_page_open());
}

// Runs last: the daemon goes away.
TEST_F(PageLed, FailedRequestIsOnlyLoggedAndTheStepStays)
{
    // Exit code 0 is required, so the daemon must have ended by itself and not been killed by a
    // signal.
    ASSERT_EQ(tk_exit_code(tk_stop(rgbled_pid)), 0);
    rgbled_pid = -1;
    stored(true, 1, 3);
    page_bench_open(page_led_get());
    // Steps Color from 1 to 2 with no daemon listening; the new value must still be shown and
    // saved.
    page_bench_keys("DED");
    EXPECT_EQ(value("Color"), "< Floral Blue >");
    EXPECT_NE(page_bench_log().find("[LED] update FAILED: color=2 effect=3 rc=-1\n"), std::string::npos);
    menu_settings_t saved;
    ASSERT_TRUE(page_bench_saved(&saved));
    EXPECT_EQ(saved.led_color, 2);
}
