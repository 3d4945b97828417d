// Remote pairing page with the live vq_devctl: the link state from the radio bridge's
// led_mode node (set by the test) polled every 2500 ms, a re-pair that writes the bind
// node and runs binding (4 s), waiting (up to 25 s) and the result (3 s) on the
// graphics library's hand-set tick, a refused bind, and the poll timer leaving with the
// page.
#include <unistd.h>

#include <gtest/gtest.h>

#include "lv_test.h"
#include "pages.h"
#include "page_bench.h"
#include "testkit.h"

// The slash at the end lets a node's name follow by literal concatenation, as in ESP_CTRL "bind".
#define ESP_CTRL "/sys/class/misc/esp8285_ctrl/"
// The tests expect this hint in SUCCESS and FAILED as well as in IDLE; the shorter one below
// belongs to BINDING and WAITING.
#define HINT_IDLE "Hold combo key on remote, then tap Re-pair"
#define HINT_PAIRING "Hold combo key on the remote"

// The bench runs once for the whole suite, while each test gets its own screen and both nodes
// rewritten, so nothing an earlier test wrote or unlinked carries over.
class PageRemote : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(0, page_bench_start()); }
    static void TearDownTestSuite() { page_bench_stop(); }
    void SetUp() override
    {
        // Starting from "0" makes a later "1" proof that the page's bind request reached the node.
        // The write also brings the node back after the test that unlinks it.
        ASSERT_EQ(tk_write_file(ESP_CTRL "bind", "0"), 0);
        link_mode("1");
        page_bench_screen_start();
    }
    void TearDown() override { page_bench_screen_stop(); }

    // ASSERT_EQ needs a function returning void; a failed write leaves only this helper, and the
    // test goes on with the failure recorded.
    static void link_mode(const char *mode) { ASSERT_EQ(tk_write_file(ESP_CTRL "led_mode", std::string(mode) + "\n"), 0); }
    // The three rows' texts: status, hint, button.
    static lv_obj_t *row(int n)
    {
        // Rows are found by position: the container's first child is the page, and that one's
        // first child is the list. A widget put in front of either, or between the rows, shifts
        // what text() reads.
        lv_obj_t *list = lv_obj_get_child(lv_obj_get_child(page_bench_container(), 0), 0);
        return lv_obj_get_child(list, n);
    }
    static std::string text(int n) { return lv_label_get_text(lv_obj_get_child(row(n), 0)); }
    // Counts the graphics library's timers of every owner, so a result means something only
    // against a count taken earlier.
    static int timers()
    {
        int n = 0;
        for (lv_timer_t *t = lv_timer_get_next(nullptr); t; t = lv_timer_get_next(t))
            n++;
        return n;
    }
    // Expects the three texts and whether the button row is highlighted.
    static void expect_texts(const std::string &status, const char *hint, const char *button, bool selected)
    {
        EXPECT_EQ(text(0), status);
        EXPECT_EQ(text(1), hint);
        EXPECT_EQ(text(2), button);
        // The button row is expected highlighted in IDLE, SUCCESS and FAILED, and not highlighted
        // in BINDING and WAITING.
        EXPECT_EQ(page_bench_row_selected(row(2)), selected);
    }
    static bool logged(const std::string &log, const std::string &line) { return log.find(line) != std::string::npos; }
};

TEST_F(PageRemote, IdleShowsTheLinkAndPollsItEvery2500Ms)
{
    // Only mode 3 reads as connected. 259 is 256 + 3, so its low byte gives 3 again; a missing
    // node gives ret=-1 with mode 0 and shows as disconnected.
    struct {
        const char *mode; // nullptr: the node is missing
        const char *logged;
        const char *status;
    } cases[] = {
        {"0", "ret=0 led_mode=0 (off) state=IDLE", "Remote Disconnected"},
        {"1", "ret=0 led_mode=1 (disconnected) state=IDLE", "Remote Disconnected"},
        {"2", "ret=0 led_mode=2 (bind) state=IDLE", "Remote Disconnected"},
        {"3", "ret=0 led_mode=3 (connected) state=IDLE", "Remote Connected"},
        {"4", "ret=0 led_mode=4 (wifi) state=IDLE", "Remote Disconnected"},
        {"259", "ret=0 led_mode=3 (connected) state=IDLE", "Remote Connected"}, // the low 8 bits
        {"7", "ret=0 led_mode=7 (?) state=IDLE", "Remote Disconnected"},
        {nullptr, "ret=-1 led_mode=0 (off) state=IDLE", "Remote Disconnected"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.logged);
        if (c.mode)
            link_mode(c.mode);
        else
            ASSERT_EQ(unlink(ESP_CTRL "led_mode"), 0);
        // The opening itself queries the link, so the log line and the status are there before any
        // poll period has passed.
        page_bench_open(page_remote_get());
        std::string log = page_bench_log();
        EXPECT_TRUE(logged(log, std::string("[REMOTE] query_link_status: ") + c.logged + "\n")) << log;
        expect_texts(c.status, HINT_IDLE, "Re-pair", true);
        page_bench_keys("X");
        EXPECT_FALSE(page_bench_page_open());
        // row() takes the container's first child, so the container is emptied before the next
        // case opens its page.
        page_bench_container_clean();
    }

    // The poll comes 2500 ms after the opening and takes a changed link over.
    link_mode("1");
    // Taken with the page closed: one more after the opening is the poll timer, and the same count
    // after ESC shows it was deleted.
    int before = timers();
    page_bench_open(page_remote_get());
    EXPECT_EQ(timers(), before + 1);
    // Drops the query line of the opening, so that the empty log at 2495 ms proves no poll has
    // come yet.
    page_bench_log();
    link_mode("3");
    page_bench_run(2495);
    EXPECT_EQ(page_bench_log(), "");
    EXPECT_EQ(text(0), "Remote Disconnected");
    // 2495 + 5 = 2500 ms, the first moment the poll is due. The exact comparison below also rules
    // out a second query.
    page_bench_run(5);
    EXPECT_EQ(page_bench_log(), "[REMOTE] query_link_status: ret=0 led_mode=3 (connected) state=IDLE\n");
    EXPECT_EQ(text(0), "Remote Connected");
    link_mode("1");
    page_bench_run(2500);
    EXPECT_EQ(text(0), "Remote Disconnected");
    page_bench_keys("UDX"); // other keys do nothing; ESC leaves, the timer goes with the page
    EXPECT_FALSE(page_bench_page_open());
    EXPECT_EQ(timers(), before);
}

TEST_F(PageRemote, ConnectedLinkStillBindsFourSecondsThenSucceeds)
{
    // The link stays connected through the whole test: BINDING must still last its 4 s, and only
    // WAITING may turn the link into a success.
    link_mode("3");
    page_bench_open(page_remote_get());
    expect_texts("Remote Connected", HINT_IDLE, "Re-pair", true);
    page_bench_log();
    page_bench_keys("E");
    std::string log = page_bench_log();
    EXPECT_TRUE(logged(log, "[REMOTE] state IDLE -> BINDING (elapsed in prev=0ms)\n[REMOTE] OK pressed, ESP_BIND ret=0\n"))
        << log;
    EXPECT_TRUE(logged(log, "Remote re-pair triggered ret=0")) << log;
    // The node's text and the daemon's syslog line together show the request went through the
    // daemon to the hardware node.
    EXPECT_EQ(tk_read_file(ESP_CTRL "bind"), "1");
    EXPECT_TRUE(tk_wait_syslog("esp_bind: triggering 3x power cycle"));
    expect_texts("Pairing... 0.0s", HINT_PAIRING, "Pairing", false);

    // BINDING counts up in tenths of a second, here three polls for 1.5 s; WAITING counts down
    // from 25 in whole seconds.
    page_bench_run(1500); // polled every 500 ms now
    EXPECT_EQ(text(0), "Pairing... 1.5s");
    log = page_bench_log();
    EXPECT_TRUE(logged(log, "led_mode=3 (connected) state=BINDING\n")) << log;
    page_bench_keys("E");
    // An exact match: the second ENTER logs this one line, with no new state and no second bind
    // request.
    EXPECT_EQ(page_bench_log(), "[REMOTE] OK ignored, state=BINDING\n");
    page_bench_run(2000);
    EXPECT_EQ(text(0), "Pairing... 3.5s");
    // 1500 + 2000 + 500 = 4000 ms since ENTER, which ends BINDING.
    page_bench_run(500);
    EXPECT_TRUE(logged(page_bench_log(), "[REMOTE] state BINDING -> WAITING (elapsed in prev=4000ms)\n"));
    expect_texts("Pairing... 25s", HINT_PAIRING, "Pairing", false);
    // The first poll in WAITING already sees mode 3, so success comes after one 500 ms period.
    page_bench_run(500);
    EXPECT_TRUE(logged(page_bench_log(), "[REMOTE] state WAITING -> SUCCESS (elapsed in prev=500ms)\n"));
    expect_texts("Paired successfully", HINT_IDLE, "Re-pair", true);
    page_bench_keys("E");
    EXPECT_EQ(page_bench_log(), "[REMOTE] OK ignored, state=SUCCESS\n");
    // The result holds for 3000 ms: at 2500 it is still shown, and the next 500 bring IDLE back.
    page_bench_run(2500);
    EXPECT_EQ(text(0), "Paired successfully");
    page_bench_run(500);
    EXPECT_TRUE(logged(page_bench_log(), "[REMOTE] state SUCCESS -> IDLE (elapsed in prev=3000ms)\n"));
    expect_texts("Remote Connected", HINT_IDLE, "Re-pair", true);
    // Back at the 2500 ms poll.
    page_bench_run(2495);
    // A poll still running every 500 ms would have logged four queries by now.
    EXPECT_EQ(page_bench_log(), "");
}

TEST_F(PageRemote, WaitingWithoutALinkFailsAfter25SecondsAndEnterRetries)
{
    // The link stays at SetUp's "1", so WAITING can only end by its timeout.
    page_bench_open(page_remote_get());
    page_bench_keys("E");
    page_bench_run(4000);
    EXPECT_TRUE(logged(page_bench_log(), "[REMOTE] state BINDING -> WAITING (elapsed in prev=4000ms)\n"));
    page_bench_keys("E");
    EXPECT_EQ(page_bench_log(), "[REMOTE] OK ignored, state=WAITING\n");
    // 24500 ms are left, which rounds up to 25 s.
    page_bench_run(500);
    EXPECT_EQ(text(0), "Pairing... 25s");
    // 23500 ms have passed in WAITING; the 1500 left round up to 2 s.
    page_bench_run(23000);
    EXPECT_EQ(text(0), "Pairing... 2s");
    // The next poll late, at 24.2 s: one second left, rounded up.
    lv_test_tick_advance(699);
    page_bench_run(1);
    EXPECT_EQ(text(0), "Pairing... 1s");
    page_bench_run(500);
    EXPECT_EQ(text(0), "Pairing... 1s");
    page_bench_log();
    // The timeout is noticed only at a poll. After the late one at 24200 ms the next come at
    // 24700, with 300 ms left, and at 25200, hence the elapsed time in the log line.
    page_bench_run(500);
    EXPECT_TRUE(logged(page_bench_log(), "[REMOTE] state WAITING -> FAILED (elapsed in prev=25200ms)\n"));
    expect_texts("Pair failed, please retry", HINT_IDLE, "Re-pair", true);
    // Still inside the 3000 ms of the result, so the ENTER below meets FAILED and not IDLE.
    page_bench_run(2500);
    EXPECT_EQ(text(0), "Pair failed, please retry");

    // ENTER in FAILED starts again.
    ASSERT_EQ(tk_write_file(ESP_CTRL "bind", "0"), 0);
    // The node was set back to "0" just before, so reading "1" shows that the retry wrote it
    // again.
    page_bench_keys("E");
    EXPECT_TRUE(logged(page_bench_log(), "[REMOTE] state FAILED -> BINDING (elapsed in prev=2500ms)\n"));
    EXPECT_EQ(tk_read_file(ESP_CTRL "bind"), "1");
    page_bench_run(4000);
    link_mode("3"); // the link comes up while waiting
    page_bench_run(500);
    EXPECT_EQ(text(0), "Paired successfully");

    // Leaving mid-way: a reopened page starts again in IDLE.
    page_bench_keys("X");
    page_bench_container_clean();
    link_mode("1");
    page_bench_open(page_remote_get());
    std::string log = page_bench_log();
    EXPECT_TRUE(logged(log, "state=IDLE\n")) << log;
    // The space after "state" matches only the transition lines; the query lines contain
    // "state=IDLE". A fresh page must log no transition.
    EXPECT_FALSE(logged(log, "[REMOTE] state ")) << log;
    expect_texts("Remote Disconnected", HINT_IDLE, "Re-pair", true);
}

TEST_F(PageRemote, RefusedBindFailsAtOnce)
{
    ASSERT_EQ(unlink(ESP_CTRL "bind"), 0); // the daemon's write fails
    page_bench_open(page_remote_get());
    page_bench_log();
    page_bench_keys("E");
    std::string log = page_bench_log();
    // The page enters BINDING before the bind's result is known, so even a refused request logs
    // this transition first and then BINDING -> FAILED after 0 ms.
    EXPECT_TRUE(logged(log, "[REMOTE] state IDLE -> BINDING (elapsed in prev=0ms)\n[REMOTE] OK pressed, ESP_BIND ret=-1\n"))
        << log;
    EXPECT_TRUE(logged(log, "Remote re-pair triggered ret=-1")) << log;
    EXPECT_TRUE(logged(log, "[REMOTE] state BINDING -> FAILED (elapsed in prev=0ms)\n")) << log;
    expect_texts("Pair failed, please retry", HINT_IDLE, "Re-pair", true);
    EXPECT_TRUE(tk_wait_syslog("write_sysfs open " ESP_CTRL "bind"));
    // FAILED falls back to IDLE by itself after 3000 ms, with no key pressed.
    page_bench_run(3000);
    EXPECT_TRUE(logged(page_bench_log(), "[REMOTE] state FAILED -> IDLE (elapsed in prev=3000ms)\n"));
    expect_texts("Remote Disconnected", HINT_IDLE, "Re-pair", true);
}
