// MMI test page on the board: the key test through the app's key hook (only presses
// mark, a second BACK arms the exit), the screen test's colours and particles on the top
// layer, the buzzer's beeps on pwm0 stopped by ESC or ending by themselves, the LED test
// program driving the strip until ESC, and the page opened, run and left many times
// without leaving a thread or a child behind.
#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <string>

#include "keyboard_event.h"
#include "lang.h"
#include "nav.h"
#include "lv_test.h"
#include "pages.h"
#include "page_bench.h"
#include "shell_fakes.h"
#include "testkit.h"

#define PWM_ENABLE "/sys/class/pwm/pwmchip0/pwm0/enable"
#define LED_SET_ALL "/sys/class/sk6812/fpv/set_all"

namespace {

keyboard_event_t key_record(int32_t id, int32_t state)
{
    keyboard_event_t ev = {};
    ev.key_id = id;
    ev.state = state;
    return ev;
}

// One raw key record through the app's hook, as the app passes it in MENU state; what
// the hook logs is added to log.
void hook(int32_t id, int32_t state, std::string *log)
{
    ASSERT_NE(shell_fakes.key_test_cb, nullptr);
    keyboard_event_t ev = key_record(id, state);
    testing::internal::CaptureStdout();
    shell_fakes.key_test_cb(&ev);
    fflush(stdout);
    *log += testing::internal::GetCapturedStdout();
}

// Waits until cond holds, running the graphics library's timers meanwhile.
template <typename F> bool wait_for(F cond)
{
    for (int waited = 0; waited < TK_WAIT_MS; waited += 20) {
        if (cond())
            return true;
        page_bench_run(0);
        usleep(20000);
    }
    return cond();
}

int thread_count()
{
    int n = 0;
    DIR *d = opendir("/proc/self/task");
    while (dirent *e = d ? readdir(d) : nullptr)
        n += e->d_name[0] != '.';
    if (d)
        closedir(d);
    return n;
}

// Processes of the board whose command name is comm.
int processes_named(const char *comm)
{
    int n = 0;
    DIR *d = opendir("/proc");
    while (dirent *e = d ? readdir(d) : nullptr) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        std::string stat = tk_read_file(std::string("/proc/") + e->d_name + "/comm");
        n += stat == std::string(comm) + "\n";
    }
    if (d)
        closedir(d);
    return n;
}

// A label showing text with every ancestor shown.
bool visible_in(lv_obj_t *obj, const char *text)
{
    if (lv_obj_has_flag(obj, LV_OBJ_FLAG_HIDDEN))
        return false;
    if (lv_obj_check_type(obj, &lv_label_class) && strcmp(lv_label_get_text(obj), text) == 0)
        return true;
    for (uint32_t i = 0; i < lv_obj_get_child_cnt(obj); i++)
        if (visible_in(lv_obj_get_child(obj, i), text))
            return true;
    return false;
}

bool visible(const char *text) { return visible_in(lv_scr_act(), text); }

std::string pwm_enable() { return tk_read_file(PWM_ENABLE).substr(0, 1); }

// The status label of the key cell whose name is name.
lv_obj_t *key_status(const char *name)
{
    lv_obj_t *label = lv_test_find_by_text(lv_scr_act(), name);
    if (!label)
        return nullptr;
    lv_obj_t *cell = lv_obj_get_parent(lv_obj_get_parent(label));
    return lv_obj_get_child(lv_obj_get_child(cell, 1), 0);
}

} // namespace

class PageMmi : public ::testing::Test {
  protected:
    void SetUp() override
    {
        page_bench_screen_start();
        shell_fakes = {};
        tk_write_file(PWM_ENABLE, "0\n");
        page_bench_open(page_mmi_get());
        page_bench_log();
    }
    void TearDown() override
    {
        if (page_bench_page_open())
            page_bench_keys("XXXXX");
        page_bench_screen_stop();
    }
};

TEST_F(PageMmi, KeyTestMarksPressesOnlyAndLeavesOnTheSecondBack)
{
    EXPECT_TRUE(page_bench_row_selected(page_bench_row("Key Test")));
    page_bench_keys("E");
    ASSERT_TRUE(visible("Right-Down"));
    EXPECT_FALSE(visible("Buzzer Test"));
    ASSERT_NE(key_status("REC"), nullptr);
    EXPECT_STREQ(lv_label_get_text(key_status("REC")), "--");

    std::string log;
    hook(KEY_REC, KEY_STATE_PRESSED, &log);
    hook(KEY_OK, KEY_STATE_HELD, &log);
    hook(KEY_OK, KEY_STATE_RELEASED, &log);
    hook(KEY_REC, KEY_STATE_PRESSED, &log); // seen already: nothing more
    EXPECT_EQ(log, "[mmi] key test: REC(8) -> OK\n");
    page_bench_run(100);
    EXPECT_STREQ(lv_label_get_text(key_status("REC")), "OK");
    EXPECT_EQ(lv_obj_get_style_text_color(key_status("REC"), 0).full, lv_color_hex(0x00FF00).full);
    EXPECT_STREQ(lv_label_get_text(key_status("Left-Up")), "--");

    log.clear();
    hook(KEY_BACK, KEY_STATE_PRESSED, &log);
    page_bench_keys("XEUD"); // the first BACK's ESC does not leave; ENTER and moves do nothing
    EXPECT_TRUE(visible("Right-Down"));
    hook(KEY_BACK, KEY_STATE_PRESSED, &log);
    EXPECT_EQ(log, "[mmi] key test: BACK(7) -> OK\n[mmi] key test: BACK pressed again, exit armed\n");
    page_bench_keys("X");
    EXPECT_EQ(shell_fakes.key_test_cb, nullptr);
    EXPECT_TRUE(visible("Buzzer Test"));
    EXPECT_TRUE(page_bench_row_selected(page_bench_row("Key Test")));
    EXPECT_TRUE(page_bench_page_open());
    page_bench_run(200); // the key-test timer is gone with the test
}

// Every key cell names its key in the UI's language, REC, Back and 3D too.
TEST_F(PageMmi, KeyTestNamesTheKeysInTheUisLanguage)
{
    const int32_t cells[] = {176, 174, 175, 172, 169, 170, 171, 173}; // REC, Back, 3D, OK, the arrows
    for (int32_t lang = LANG_ZH_CN; lang <= LANG_IT; lang++) {
        SCOPED_TRACE(lang_name(lang));
        nav_close_page();
        page_bench_container_clean();
        page_bench_language(lang);
        page_bench_open(page_mmi_get());
        page_bench_keys("E");
        for (int32_t id : cells)
            EXPECT_NE(key_status(lang_text(id)), nullptr) << lang_text(id);
        EXPECT_TRUE(visible(lang_text(174)));
        page_bench_keys("");
    }
    nav_close_page();
    page_bench_container_clean();
    page_bench_language(LANG_EN);
    page_bench_open(page_mmi_get());
}

TEST_F(PageMmi, ScreenTestCyclesSevenColoursWithParticles)
{
    page_bench_keys("DDE");
    EXPECT_EQ(shell_fakes.hide_menu_layers, 1);
    lv_obj_t *top = lv_layer_top();
    ASSERT_EQ(lv_obj_get_child_cnt(top), 1u);
    lv_obj_t *overlay = lv_obj_get_child(top, 0);
    lv_obj_update_layout(overlay);
    EXPECT_EQ(lv_obj_get_x(overlay), 0);
    EXPECT_EQ(lv_obj_get_width(overlay), 1920);
    EXPECT_EQ(lv_obj_get_height(overlay), 1080);
    auto colour = [&] { return lv_obj_get_style_bg_color(overlay, 0).full; };
    EXPECT_EQ(colour(), lv_color_hex(0x000000).full);
    page_bench_keys("U"); // black wraps to white
    EXPECT_EQ(colour(), lv_color_hex(0xFFFFFF).full);
    EXPECT_EQ(lv_obj_get_child_cnt(overlay), 0u);
    page_bench_keys("D"); // and back
    EXPECT_EQ(colour(), lv_color_hex(0x000000).full);
    const uint32_t order[] = {0x0000FF, 0x7F7F7F, 0x00FF00, 0xFF0000};
    for (uint32_t c : order) {
        page_bench_keys("D");
        EXPECT_EQ(colour(), lv_color_hex(c).full);
    }
    page_bench_keys("D"); // white with particles
    EXPECT_EQ(colour(), lv_color_hex(0xFFFFFF).full);
    ASSERT_EQ(lv_obj_get_child_cnt(overlay), 8u);
    lv_obj_update_layout(overlay);
    const struct {
        lv_coord_t x, w, h;
        const char *label;
    } spots[] = {{864, 1, 1, "1*1"}, {927, 1, 1, "2*2"}, {990, 1, 2, "2*3"}, {1053, 2, 2, "3*3"}};
    for (const auto &s : spots) {
        lv_obj_t *label = lv_test_find_by_text(overlay, s.label);
        ASSERT_NE(label, nullptr) << s.label;
        lv_obj_t *sq = nullptr;
        for (uint32_t i = 0; i < lv_obj_get_child_cnt(overlay); i++) {
            lv_obj_t *o = lv_obj_get_child(overlay, i);
            if (o != label && lv_obj_get_x(o) == s.x && !lv_obj_check_type(o, &lv_label_class))
                sq = o;
        }
        ASSERT_NE(sq, nullptr) << s.label;
        EXPECT_EQ(lv_obj_get_y(sq), 530);
        EXPECT_EQ(lv_obj_get_width(sq), s.w);
        EXPECT_EQ(lv_obj_get_height(sq), s.h);
        EXPECT_EQ(lv_obj_get_style_bg_color(sq, 0).full, lv_color_black().full);
        EXPECT_EQ(lv_obj_get_y(label), 530 + s.h + 6) << s.label; // under its spot
    }
    page_bench_keys("D"); // plain white: the particles go
    EXPECT_EQ(lv_obj_get_child_cnt(overlay), 0u);
    page_bench_keys("X");
    EXPECT_EQ(lv_obj_get_child_cnt(top), 0u);
    EXPECT_EQ(shell_fakes.show_page_container, 1);
    EXPECT_TRUE(page_bench_row_selected(page_bench_row("Key Test")));
}

TEST_F(PageMmi, BuzzerBeepsUntilEscOrFiveBeeps)
{
    int threads = thread_count();
    page_bench_keys("DE");
    EXPECT_TRUE(visible("Buzzer Test"));
    EXPECT_FALSE(visible("Key Test"));
    ASSERT_TRUE(wait_for([] { return pwm_enable() == "1"; }));
    page_bench_log();
    page_bench_keys("X");
    std::string log = page_bench_log();
    EXPECT_NE(log.find("[mmi] buzzer: exit (stop=1)\n[mmi] buzzer: stopped\n"), std::string::npos) << log;
    EXPECT_EQ(pwm_enable(), "0");
    EXPECT_EQ(thread_count(), threads);
    EXPECT_TRUE(page_bench_row_selected(page_bench_row("Key Test")));

    // Left alone, the five beeps end by themselves (about 5 s); the status stays until
    // ESC, which only joins the ended thread.
    page_bench_keys("DE");
    ASSERT_TRUE(wait_for([&] { return thread_count() > threads; }));
    for (int waited = 0; waited < 4 * TK_WAIT_MS && thread_count() > threads; waited += 100)
        usleep(100000);
    ASSERT_EQ(thread_count(), threads);
    EXPECT_TRUE(visible("Buzzer Test"));
    page_bench_log();
    page_bench_keys("X");
    log = page_bench_log();
    EXPECT_EQ(log.find("stopped"), std::string::npos) << log;
    EXPECT_EQ(pwm_enable(), "0");
    EXPECT_EQ(thread_count(), threads);
}

TEST_F(PageMmi, LedTestRunsTheProgramUntilEsc)
{
    int threads = thread_count();
    tk_write_file(LED_SET_ALL, "");
    page_bench_keys("DDDE");
    EXPECT_TRUE(visible("LED Test"));
    ASSERT_TRUE(wait_for([] { return processes_named("vq_rgbled_test") == 1; }));
    EXPECT_TRUE(tk_wait_text(LED_SET_ALL, "50 0 0\n", TK_WAIT_MS));
    page_bench_keys("X");
    std::string log = page_bench_log();
    EXPECT_NE(log.find("[mmi] led: thread exit (killed child)\n[mmi] led: stopped, LED restored to flow mode\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(processes_named("vq_rgbled_test"), 0);
    EXPECT_EQ(thread_count(), threads);
}

TEST_F(PageMmi, OpenedRunAndLeftManyTimesLeavesNothingRunning)
{
    int threads = thread_count();
    for (int round = 0; round < 8; round++) {
        SCOPED_TRACE(round);
        page_bench_keys("DE");  // buzzer
        page_bench_keys("X");
        page_bench_keys("DDDE"); // LED test, left running when the page closes
        page_bench_keys("");
        if (round % 2) { // the test program running, or not yet started
            ASSERT_TRUE(wait_for([] { return processes_named("vq_rgbled_test") == 1; }));
        }
        nav_close_page();
        page_bench_container_clean();
        EXPECT_EQ(shell_fakes.key_test_cb, nullptr);
        page_bench_open(page_mmi_get());
        page_bench_keys("E"); // key test, closed from inside
        nav_close_page();
        page_bench_container_clean();
        EXPECT_EQ(shell_fakes.key_test_cb, nullptr);
        page_bench_open(page_mmi_get());
        page_bench_keys("DDE"); // screen test, closed from inside
        nav_close_page();
        page_bench_container_clean();
        EXPECT_EQ(lv_obj_get_child_cnt(lv_layer_top()), 0u);
        page_bench_open(page_mmi_get());
    }
    page_bench_log();
    EXPECT_EQ(thread_count(), threads);
    EXPECT_EQ(processes_named("vq_rgbled_test"), 0);
    EXPECT_EQ(pwm_enable(), "0");
}
