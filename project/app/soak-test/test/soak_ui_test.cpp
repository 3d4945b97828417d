// The soak screens inside the board with a counting display back-end, a hand-set LVGL
// tick and an injected clock: the four pages with their colours and texts, the shift
// range, the progress, the panels off after 8 s on the DONE page and woken by a key
// press from the real key daemon (also after its restart), and the display handed to
// the player and taken back.
#include "ag_arbiter.h"
#include "ag_hw.h"
#include "ag_log.h"
#include "ag_types.h"
#include "ag_workflow.h"
#include "disp_port.h"
#include "fake_display.h"
#include "lv_test.h"
#include "soak_ui.h"
#include "testkit.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The panel test reads this path back as a file, so its content stands for the last command the
// panel was given.
#define PANEL1_CMD "/sys/bus/i2c/devices/3-0030/cmd"

// The time the screen code sees moves only when a test adds to these values, so an 8 s wait takes
// no real time and can be probed to the millisecond. They are atomic because ui_pause and
// ui_resume also run on threads of their own. The sleep below is a real one and does not advance
// them.
static std::atomic<int64_t> fake_mono{1000000};
static std::atomic<time_t> fake_wall{1766000000};
static int64_t test_mono_ms() { return fake_mono; }
static int64_t test_boot_ms() { return fake_mono; }
static time_t test_wall_now() { return fake_wall; }
static void test_sleep_ms(int ms) { usleep((useconds_t)ms * 1000); }
static const ag_clock_ops_t test_clock = {test_mono_ms, test_boot_ms, test_wall_now, test_sleep_ms};

// The mask drops the alpha byte, so colours compare as plain 0xRRGGBB values.
static uint32_t rgb(lv_color_t c) { return lv_color_to32(c) & 0xFFFFFFu; }

// The log is reread whole on each call and keeps growing over the suite. Checks for something new
// therefore compare counts or search from a remembered size.
static std::string mirror() { return tk_read_file(AG_DEBUG_LOG_PATH); }
static size_t count(const std::string &text, const std::string &needle)
{
    size_t n = 0;
    // When find returns npos the loop ends before at++ runs, so the position cannot wrap to 0.
    for (size_t at = 0; (at = text.find(needle, at)) != std::string::npos; at++)
        n++;
    return n;
}

// The UI is set up once and its state passes from test to test: page, record, clock, shift and
// log. The first test expects the start page and an empty serial number, so it has to run before
// the tests that change them, or alone.
class SoakUi : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        // The log is opened before ui_init because the first test looks for the messages written
        // during that call.
        debug_log_open();
        ag_clock_override(&test_clock);
        ag_result_init(ag_result());
        lv_test_tick_set(0);
        ASSERT_EQ(ui_init(), 0);
        ui_loop_begin();
    }
    // One refresh of the 500 ms timer.
    static void refresh() { lv_test_run(UI_REFRESH_MS, UI_REFRESH_MS); }
    // One pass of the screen loop at the injected time.
    static int pass() { return ui_loop_pass(); }
    // Passes (5 ms of LVGL time each) until the mirror holds needle n times.
    static bool pass_until(const std::string &needle, size_t n = 1)
    {
        // The injected clock stands still in here, so waiting for a text does not bring the 8 s
        // limit or a reconnect any closer. n counts matches in the whole log, not only those added
        // since the call.
        for (int waited = 0; waited < TK_WAIT_MS; waited += 5) {
            pass();
            if (count(mirror(), needle) >= n)
                return true;
            usleep(5 * 1000);
        }
        return false;
    }
    static void show(int page)
    {
        ui_set_page(page);
        refresh();
        // A failed assertion leaves only this helper; the calling test carries on.
        ASSERT_EQ(lv_scr_act(), soak_ui.pages[page].screen);
    }
    static lv_obj_t *label(const char *text) { return lv_test_find_by_text(lv_scr_act(), text); }
    // Key records through the key daemon's inject server, as the buttons make them.
    static void inject(const std::string &line)
    {
        int fd = tk_connect_tcp(UI_KEY_PORT);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, line.data(), line.size()), (ssize_t)line.size());
        std::string reply;
        // Waiting for the reply means the daemon has answered this record before the test sends
        // the next one.
        ASSERT_TRUE(tk_read_line(fd, reply));
        EXPECT_EQ(reply, "OK") << line;
        close(fd);
    }
    static pid_t start_keyboard()
    {
        // The log size is taken before the start, so the message of an earlier daemon run cannot
        // satisfy the wait. The restart in the key wake test depends on this.
        size_t mark = tk_read_file("/var/log/messages").size();
        pid_t pid = tk_start({"vq_keyboard"}, "/var/log/vq_keyboard.out");
        EXPECT_TRUE(tk_wait_text("/var/log/messages", "Starting keyboard loop", TK_WAIT_MS, mark));
        // A trial connection shows that the port accepts clients before any test relies on it.
        int fd = tk_connect_tcp(UI_KEY_PORT);
        EXPECT_GE(fd, 0);
        close(fd);
        return pid;
    }
};

TEST_F(SoakUi, WaitPageAtStartThenSerialAndMessage)
{
    EXPECT_NE(mirror().find("ui: freetype font loaded"), std::string::npos);
    EXPECT_NE(mirror().find("ui: lvgl ready (BUILD_UI)"), std::string::npos);
    EXPECT_EQ(lv_scr_act(), soak_ui.pages[AG_PAGE_WAIT].screen);
    EXPECT_NE(label("SoakTest"), nullptr);
    EXPECT_NE(label("SN: -"), nullptr);
    EXPECT_NE(label(UI_INITIAL_MESSAGE), nullptr);
    EXPECT_EQ(rgb(lv_obj_get_style_bg_color(lv_scr_act(), 0)), 0x000000u);
    EXPECT_EQ(lv_obj_get_style_bg_opa(lv_scr_act(), 0), LV_OPA_COVER);

    // The test writes straight into the shared record; the next refresh brings the value to the
    // label.
    snprintf(ag_result()->sn, sizeof ag_result()->sn, "VQ2401000123");
    ui_set_message("Interrupted aging detected, auto-recovering...");
    refresh();
    EXPECT_NE(label("SN: VQ2401000123"), nullptr);
    EXPECT_NE(label("Interrupted aging detected, auto-recovering..."), nullptr);
    // The message is cut at 127 characters.
    ui_set_message(std::string(200, 'm').c_str());
    refresh();
    EXPECT_NE(label(std::string(127, 'm').c_str()), nullptr);
}

TEST_F(SoakUi, PagesShowTheRecord)
{
    ag_result_t *rec = ag_result();
    snprintf(rec->sn, sizeof rec->sn, "VQ2401000123");
    const time_t now = fake_wall;
    rec->planned_s = 7200;
    rec->stage = AG_STAGE_FPV;
    rec->cpu_now = 51, rec->fpga_now = 62, rec->fan_now = 3100;
    rec->fail_stage = AG_STAGE_PLAYBACK;
    rec->fail_src = AG_SRC_PLAYBACK_CRASH;
    rec->fail_time = now - 60;
    snprintf(rec->fail_detail, sizeof rec->fail_detail, "dvr_player 异常退出");
    char fail_when[32], end_when[32];
    // The expected times come from the same kind of formatting call rather than from literals, so
    // the cases check where a time appears, not how it is written.
    fmt_wall_time(now - 60, fail_when, sizeof fail_when);
    fmt_wall_time(now - 5, end_when, sizeof end_when);
    // Start and end are offsets from the fixed wall time. 3600 s of 7200 planned give 50%; 8000 s
    // read 02:13:20 and would be 111%, but progress stops at 100%. On the DONE page the total runs
    // from start to end, not to now: 7270 - 5 = 7265 s, or 02:01:05. The running title follows
    // stage, the failure title fail_stage.
    struct {
        int page;
        time_t start;
        time_t end;
        uint32_t bg;
        std::string title;
        std::string detail;
        uint32_t detail_color;
    } cases[] = {
        {AG_PAGE_RUN, now - 3600, 0, 0x000000, "Aging Running - 图传录制",
         "Elapsed 01:00:00, Progress 50%, CPU=51C, FPGA=62C, Fan=3100 RPM, Please do not power off", 0x808080},
        {AG_PAGE_RUN, now - 8000, 0, 0x000000, "Aging Running - 图传录制",
         "Elapsed 02:13:20, Progress 100%, CPU=51C, FPGA=62C, Fan=3100 RPM, Please do not power off", 0x808080},
        {AG_PAGE_FAIL, now - 600, 0, 0xCC0000, "Aging Failed - 视频回放",
         std::string("Failure Source: Playback crash | Failure Time: ") + fail_when +
             " | Failure Detail: dvr_player 异常退出",
         0xFCA5A5},
        {AG_PAGE_DONE, now - 7270, now - 5, 0x00AA00, "AGING PASSED",
         std::string("Total 02:01:05 | End ") + end_when +
             " | FPV:PASS  Playback:PASS  DP:PASS | Please confirm and move to next station",
         0x808080},
    };
    for (const auto &c : cases) {
        rec->start_time = c.start;
        rec->end_time = c.end;
        show(c.page);
        EXPECT_EQ(rgb(lv_obj_get_style_bg_color(lv_scr_act(), 0)), c.bg) << c.title;
        EXPECT_NE(label("SN: VQ2401000123"), nullptr) << c.title;
        lv_obj_t *title = label(c.title.c_str());
        lv_obj_t *detail = label(c.detail.c_str());
        ASSERT_NE(title, nullptr) << c.title;
        ASSERT_NE(detail, nullptr) << c.detail;
        // LVGL computes sizes lazily, so the layout is brought up to date before the width is
        // read.
        lv_obj_update_layout(detail);
        EXPECT_EQ(rgb(lv_obj_get_style_text_color(detail, 0)), c.detail_color) << c.title;
        EXPECT_EQ(rgb(lv_obj_get_style_text_color(title, 0)), 0x808080u);
        EXPECT_EQ(lv_obj_get_width(detail), 600);
    }
}

TEST_F(SoakUi, ShiftTravelsBetweenMinusAndPlusHundred)
{
    show(AG_PAGE_RUN);
    lv_obj_t *child = lv_obj_get_child(lv_scr_act(), 0);
    std::vector<int> seen;
    // The shift moves 10 per refresh, so a full trip from -100 to 100 and back takes 40 refreshes.
    // Fifty samples therefore meet both ends, wherever earlier tests left the shift.
    for (int i = 0; i < 50; i++) {
        refresh();
        seen.push_back(lv_obj_get_style_translate_x(child, 0));
        // Every element of the page moves alike, in both directions.
        for (uint32_t k = 0; k < lv_obj_get_child_cnt(lv_scr_act()); k++) {
            EXPECT_EQ(lv_obj_get_style_translate_x(lv_obj_get_child(lv_scr_act(), (int32_t)k), 0), seen.back());
            EXPECT_EQ(lv_obj_get_style_translate_y(lv_obj_get_child(lv_scr_act(), (int32_t)k), 0), seen.back());
        }
    }
    bool top = false, bottom = false;
    for (size_t i = 0; i < seen.size(); i++) {
        EXPECT_GE(seen[i], -100);
        EXPECT_LE(seen[i], 100);
        if (i > 0) {
            // The step is 10 even at the ends: 100 is followed by 90, with no pause and no
            // repeated value.
            EXPECT_EQ(abs(seen[i] - seen[i - 1]), 10);
        }
        // An end reached on the last sample has no successor to check, so it does not count.
        if (seen[i] == 100 && i + 1 < seen.size()) {
            top = true;
            EXPECT_EQ(seen[i + 1], 90);
        }
        if (seen[i] == -100 && i + 1 < seen.size()) {
            bottom = true;
            EXPECT_EQ(seen[i + 1], -90);
        }
    }
    EXPECT_TRUE(top && bottom);
}

TEST_F(SoakUi, DonePagePanelsOffAfterEightSecondsAndKeyWake)
{
    pid_t keyboard = start_keyboard();
    show(AG_PAGE_DONE);
    ui_loop_begin();
    // Earlier passes may already have logged a connection, so only the increase is checked.
    const size_t connected = count(mirror(), "ui: key-watch connected to vq_keyboard TCP");
    pass();
    EXPECT_EQ(count(mirror(), "ui: key-watch connected to vq_keyboard TCP"), connected + 1);
    // The limit is exclusive: at exactly UI_SCREEN_OFF_MS the panels stay on, and one millisecond
    // more turns them off.
    fake_mono += UI_SCREEN_OFF_MS;
    pass();
    EXPECT_EQ(count(mirror(), "ui: screen off after 8s on DONE page"), 0u); // not more than 8 s yet
    fake_mono += 1;
    pass();
    EXPECT_EQ(count(mirror(), "ui: screen off after 8s on DONE page"), 1u);
    EXPECT_EQ(tk_read_file(PANEL1_CMD), "displayoff");
    EXPECT_NE(mirror().find("ui: backlight_set(0) -> off"), std::string::npos);

    // HELD and RELEASED records alone do not wake the panels.
    inject("EVENT OK HELD SHORT 500\n");
    inject("EVENT OK RELEASED SHORT 600\n");
    // Records arrive in order, so once the release (state 0) is logged the held record (state 2)
    // has been handled too. Only then does the absence of a wake message mean anything.
    ASSERT_TRUE(pass_until("ui: key-watch event key=OK(3) state=0"));
    EXPECT_NE(mirror().find("ui: key-watch event key=OK(3) state=2"), std::string::npos);
    EXPECT_EQ(count(mirror(), "ui: screen on (key wakeup)"), 0u);
    EXPECT_EQ(tk_read_file(PANEL1_CMD), "displayoff");

    inject("EVENT BACK PRESSED SHORT\n");
    inject("EVENT BACK RELEASED SHORT 80\n");
    ASSERT_TRUE(pass_until("ui: screen on (key wakeup)"));
    EXPECT_NE(mirror().find("ui: key-watch event key=BACK(7) state=1"), std::string::npos);
    EXPECT_NE(mirror().find("ui: backlight_set(70) -> on"), std::string::npos);
    // rfind with position 0 tests for a prefix, so the command may carry more text after
    // displayon.
    EXPECT_EQ(tk_read_file(PANEL1_CMD).rfind("displayon", 0), 0u);
    EXPECT_NE(tk_read_file(PANEL1_CMD), "displayoff");
    // Off again 8 s after the wake.
    fake_mono += UI_SCREEN_OFF_MS + 1;
    pass();
    EXPECT_EQ(count(mirror(), "ui: screen off after 8s on DONE page"), 2u);

    // The key daemon restarts while the panels are dark: one new subscription a second later.
    tk_stop(keyboard);
    ASSERT_TRUE(pass_until("ui: key-watch TCP disconnected, will reconnect"));
    // The clock has not moved since the disconnect, so this pass makes the first new attempt at
    // once, and it fails because no daemon is listening.
    const size_t refused = count(mirror(), "ui: tcp_sub: connect failed: ");
    pass();
    EXPECT_EQ(count(mirror(), "ui: tcp_sub: connect failed: "), refused + 1);
    keyboard = start_keyboard();
    const size_t before = count(mirror(), "ui: key-watch connected to vq_keyboard TCP");
    // The failed attempt starts a wait of 1000 ms, made up here of 999 + 1. The count taken before
    // both passes shows that they add exactly one subscription.
    fake_mono += 999;
    pass();
    fake_mono += 1;
    pass();
    EXPECT_EQ(count(mirror(), "ui: key-watch connected to vq_keyboard TCP"), before + 1);
    inject("EVENT OK PRESSED SHORT\n");
    // The wake by BACK is already in the log, so this one is the second match.
    ASSERT_TRUE(pass_until("ui: screen on (key wakeup)", 2));
    tk_stop(keyboard);
}

TEST_F(SoakUi, NoKeyDaemonRetriesOnceASecondWhileDark)
{
    show(AG_PAGE_FAIL);
    // Drops a connection an earlier test may have left, so that the loop has to connect anew.
    key_watch_close();
    ui_loop_begin();
    pass();
    fake_mono += UI_SCREEN_OFF_MS + 1;
    pass();
    const size_t failed = count(mirror(), "ui: tcp_sub: connect failed: ");
    EXPECT_GE(failed, 1u);
    EXPECT_EQ(count(mirror(), "ui: screen off after 8s on FAIL page"), 1u);
    // Half a second after the last attempt nothing is tried; the second 500 ms complete the 1000
    // ms and bring exactly one more failure.
    fake_mono += 500;
    pass();
    EXPECT_EQ(count(mirror(), "ui: tcp_sub: connect failed: "), failed);
    fake_mono += 500;
    pass();
    EXPECT_EQ(count(mirror(), "ui: tcp_sub: connect failed: "), failed + 1);
}

TEST_F(SoakUi, DisplayHandedToThePlayerAndTakenBack)
{
    show(AG_PAGE_RUN);
    // The display counters run on across tests, so their present values serve as the base.
    const int exits = disp_exits, inits = disp_inits;
    // The pause returns once the loop has let the display go.
    std::thread pause(ui_pause);
    int last = 0;
    for (int waited = 0; !soak_ui.released && waited < TK_WAIT_MS; waited += 5) {
        last = pass();
        usleep(5 * 1000);
    }
    pause.join();
    EXPECT_EQ(last, UI_RELEASED_POLL_MS);
    EXPECT_EQ(disp_exits, exits + 1);
    EXPECT_EQ(mirror().find("ui: display release not confirmed"), std::string::npos);
    EXPECT_NE(mirror().find("ui: display released for playback (disp_exit)"), std::string::npos);
    // While the player owns the display nothing is drawn or refreshed.
    ag_result()->cpu_now = 77;
    // 2000 ms would cover four refresh periods of 500 ms, so an active page would have picked up
    // the new CPU value. It shows up only after the display is back.
    lv_test_tick_advance(2000);
    EXPECT_EQ(pass(), UI_RELEASED_POLL_MS);
    EXPECT_EQ(disp_exits, exits + 1);
    EXPECT_EQ(strstr(lv_label_get_text(soak_ui.pages[AG_PAGE_RUN].text), "CPU=77C"), nullptr);

    std::thread resume(ui_resume);
    for (int waited = 0; !soak_ui.display_back && waited < TK_WAIT_MS; waited += 5) {
        pass();
        usleep(5 * 1000);
    }
    resume.join();
    EXPECT_EQ(disp_inits, inits + 1);
    EXPECT_NE(mirror().find("ui: display re-initialized after playback"), std::string::npos);
    EXPECT_NE(mirror().find("ui: VO re-enable confirmed ("), std::string::npos);
    refresh(); // the page is loaded again
    EXPECT_EQ(soak_ui.shown, AG_PAGE_RUN);
    EXPECT_NE(strstr(lv_label_get_text(soak_ui.pages[AG_PAGE_RUN].text), "CPU=77C"), nullptr);

    // No loop to hand the display over: pause and resume each give up after 3 s and the
    // stage goes on; the display was never released.
    ui_pause();
    EXPECT_NE(mirror().find("ui: display release not confirmed (3000ms), proceeding anyway"), std::string::npos);
    ui_resume();
    EXPECT_NE(mirror().find("ui: VO re-enable timeout (3000ms), proceeding anyway"), std::string::npos);
    pass();
    EXPECT_EQ(disp_exits, exits + 1);
}

TEST_F(SoakUi, StopDuringTheWaitForTheReleaseIsNoTimeOut)
{
    // In a child: the stop request stays set for its life only.
    const size_t mark = mirror().size();
    pid_t child = fork();
    if (child == 0) {
        ag_request_abort();
        ui_pause();
        // _exit skips the exit handlers the child inherited from the test program. An exit code of
        // 0 tells the parent that ui_pause returned.
        _exit(0);
    }
    ASSERT_GT(child, 0);
    ASSERT_EQ(tk_exit_code(tk_wait_exit(child)), 0);
    std::string log = mirror().substr(mark);
    EXPECT_NE(log.find("ui: display release wait ended by the stop request ("), std::string::npos);
    EXPECT_EQ(count(log, "ui: display release not confirmed"), 0u) << log;
}
