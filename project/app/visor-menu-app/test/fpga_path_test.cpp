// The FPGA video path on a fake clock and fake nodes: the feed detection over marker,
// status and GPIO sequences, the boot gate and the wallpaper tick, the mode entries with
// the UI lock and the remembered input, the switch's order and its failure, the toggle.
#include "fpga_path.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

#define GPIO_DIR "/sys/class/gpio/gpio192"
#define GPIO_VALUE GPIO_DIR "/value"

static struct {
    int64_t now;
    std::map<std::string, std::string> nodes; // existing nodes and files
    std::vector<std::string> events;          // writes, requests and sleeps in order
    int devctl_rc;
    int devctl_calls;
} fake;

static int64_t fake_now() { return fake.now; }
static void fake_sleep(int ms)
{
    fake.events.push_back("sleep " + std::to_string(ms));
    fake.now += ms;
}
static int fake_devctl(int input)
{
    fake.devctl_calls++;
    fake.events.push_back("devctl " + std::to_string(input));
    if (fake.devctl_rc == 0)
        fake.nodes[FPGA_VIDEO_INPUT] = std::to_string(input) + "\n";
    return fake.devctl_rc;
}
static int fake_read(const char *path, char *buf, int size)
{
    auto it = fake.nodes.find(path);
    if (it == fake.nodes.end()) {
        errno = ENOENT;
        return -1;
    }
    int n = std::min(size, (int)it->second.size());
    memcpy(buf, it->second.data(), (size_t)n);
    return n;
}
static int fake_write(const char *path, const char *text, bool *opened)
{
    auto it = fake.nodes.find(path);
    *opened = it != fake.nodes.end();
    if (!*opened) {
        errno = ENOENT;
        return -1;
    }
    fake.events.push_back(std::string(path) + "=" + text);
    it->second = text;
    if (std::string(path) == "/sys/class/gpio/export" && std::string(text) == "192")
        fake.nodes[GPIO_DIR] = "";
    return 0;
}
static bool fake_exists(const char *path) { return fake.nodes.count(path) > 0; }
static int fake_create(const char *path, const char *text)
{
    fake.nodes[path] = text;
    return 0;
}
static void fake_remove(const char *path) { fake.nodes.erase(path); }

static const fpga_path_ops_t fake_ops = {fake_now,   fake_sleep,  fake_devctl, fake_read,   fake_write,
                                         fake_exists, fake_create, fake_remove};

class FpgaPath : public ::testing::Test {
  protected:
    void SetUp() override
    {
        fake.now = 100000;
        fake.events.clear();
        fake.devctl_rc = 0;
        fake.devctl_calls = 0;
        fake.nodes.clear();
        for (const char *n : {FPGA_PANEL_SLEEP_IN, FPGA_PANEL_SLEEP_OUT, FPGA_PANEL_RESET, "/sys/class/gpio/export"})
            fake.nodes[n] = "";
        fake.nodes[FPGA_VIDEO_INPUT] = "1\n";
        for (const char *n : {FPGA_OSD_OUT1, FPGA_OSD_OUT2, FPGA_OSD_OUT3})
            fake.nodes[n] = "-";
        fake.nodes[FPGA_MAIN_INPUT_STATUS] = "0\n";
        fake.nodes[GPIO_DIR] = "";
        fake.nodes[GPIO_DIR "/direction"] = "in\n";
        fake.nodes[GPIO_VALUE] = "0\n";
        fpga_path_init(&fake_ops);
    }
    static void set(const char *path, const char *text)
    {
        if (text)
            fake.nodes[path] = text;
        else
            fake.nodes.erase(path);
    }
    static std::string osd()
    {
        return fake.nodes[FPGA_OSD_OUT1] + fake.nodes[FPGA_OSD_OUT3] + fake.nodes[FPGA_OSD_OUT2];
    }
};

// The fake's sleep also moves the clock; a step's time is absolute from the start.
struct feed_step {
    int64_t at;           // ms after the start
    const char *present;  // marker content, null: missing
    const char *status;   // main_input_status, null: missing
    const char *reach;    // reachability marker, null: missing
    const char *gpio;     // GPIO 192 value, null: missing
    bool expect;
};

TEST_F(FpgaPath, FeedDetectionSequences)
{
    const char *Q = "0\n"; // qualifying value for every input
    struct {
        const char *name;
        std::vector<feed_step> steps;
    } cases[] = {
        {"presence marker 1", {{0, "1\n", "1\n", "1\n", "1\n", true}, {10, "1", Q, Q, Q, true}}},
        {"marker missing never detects",
         {{0, nullptr, Q, Q, Q, false}, {1000, nullptr, Q, Q, Q, false}, {2000, nullptr, Q, Q, Q, false},
          {3000, nullptr, Q, Q, Q, false}, {4000, nullptr, Q, Q, Q, false}, {5000, nullptr, Q, Q, Q, false},
          {6000, nullptr, Q, Q, Q, false}, {9000, nullptr, Q, Q, Q, false}}},
        {"sixth counted check",
         {{0, Q, Q, Q, Q, false}, {1000, Q, Q, Q, Q, false}, {2000, Q, Q, Q, Q, false},
          {3000, Q, Q, Q, Q, false}, {4000, Q, Q, Q, Q, false}, {5000, Q, Q, Q, Q, true},
          {5500, Q, Q, Q, Q, true}, {6500, Q, Q, Q, Q, true}}},
        {"checks under 1 s apart are not counted",
         {{0, Q, Q, Q, Q, false}, {500, Q, Q, Q, Q, false}, {999, Q, Q, Q, Q, false},
          {1000, Q, Q, Q, Q, false}, {2000, Q, Q, Q, Q, false}, {3000, Q, Q, Q, Q, false},
          {4000, Q, Q, Q, Q, false}, {4900, Q, Q, Q, Q, false}, {5000, Q, Q, Q, Q, true}}},
        {"GPIO 1 resets the count",
         {{0, Q, Q, Q, Q, false}, {1000, Q, Q, Q, Q, false}, {2000, Q, Q, Q, Q, false},
          {3000, Q, Q, Q, Q, false}, {4000, Q, Q, Q, "1", false}, {5000, Q, Q, Q, Q, false},
          {6000, Q, Q, Q, Q, false}, {7000, Q, Q, Q, Q, false}, {8000, Q, Q, Q, Q, false},
          {9000, Q, Q, Q, Q, false}, {10000, Q, Q, Q, Q, true}}},
        {"reachable K4X7 resets, marker 1 later detects",
         {{0, Q, Q, Q, Q, false}, {1000, Q, Q, "1\n", Q, false}, {2000, "1\n", Q, "1\n", Q, true}}},
        {"busy or missing main input never qualifies",
         {{0, Q, "1\n", Q, Q, false}, {1000, Q, "3\n", Q, Q, false}, {2000, Q, nullptr, Q, Q, false},
          {3000, Q, "x", Q, Q, false}, {4000, Q, "2\n", Q, Q, false}}},
        {"empty marker and status 2 (bit 0 clear) count",
         {{0, "", "2\n", nullptr, "", false}, {1000, "", "2\n", nullptr, "", false}}},
        {"missing GPIO never detects",
         {{0, Q, Q, Q, nullptr, false}, {1000, Q, Q, Q, nullptr, false}, {2000, Q, Q, Q, nullptr, false},
          {3000, Q, Q, Q, nullptr, false}, {4000, Q, Q, Q, nullptr, false}, {5000, Q, Q, Q, nullptr, false},
          {6000, Q, Q, Q, nullptr, false}}},
    };
    for (const auto &c : cases) {
        SetUp();
        int64_t start = fake.now;
        for (size_t i = 0; i < c.steps.size(); i++) {
            const feed_step &s = c.steps[i];
            fake.now = start + s.at;
            set(FPGA_PRESENT_MARKER, s.present);
            set(FPGA_MAIN_INPUT_STATUS, s.status);
            set(FPGA_REACHABLE_MARKER, s.reach);
            set(GPIO_VALUE, s.gpio);
            EXPECT_EQ(feed_present(), s.expect) << c.name << ", step " << i;
        }
    }
}

// Qualifying checks at the wallpaper tick's rate (about every 500 ms): which are counted
// and what each answers. One less than 1000 ms after the last counted check is not
// counted and answers the count so far, so a detected feed stays detected between the
// counted checks.
TEST_F(FpgaPath, FeedCountsAndAnswersAtTheTickRate)
{
    set(FPGA_PRESENT_MARKER, "0\n");
    set(FPGA_REACHABLE_MARKER, "0\n");
    struct {
        int64_t at;
        const char *gpio; // "1\n" does not qualify
        int count;
        bool answer;
    } steps[] = {
        {0, "0\n", 1, false},    {500, "0\n", 1, false},  {1000, "0\n", 2, false}, {1500, "0\n", 2, false},
        {2000, "0\n", 3, false}, {3000, "0\n", 4, false}, {4000, "0\n", 5, false}, {4999, "0\n", 5, false},
        {5000, "0\n", 6, true},  {5500, "0\n", 6, true},  {6000, "0\n", 7, true},  {6500, "0\n", 7, true},
        {6700, "1\n", 0, false}, {6900, "0\n", 0, false}, {7000, "0\n", 1, false}, {7500, "0\n", 1, false},
    };
    int64_t start = fake.now;
    for (const auto &s : steps) {
        fake.now = start + s.at;
        set(GPIO_VALUE, s.gpio);
        EXPECT_EQ(feed_present(), s.answer) << "at " << s.at;
        EXPECT_EQ(fpga_feed_count(), s.count) << "at " << s.at;
    }
}

// A feed found by the fallback is reported once: the input stays on the feed and the
// overlay off over 20 s of ticks, without a second report or overlay write.
TEST_F(FpgaPath, DetectedFeedIsReportedOnce)
{
    set(FPGA_PRESENT_MARKER, "0\n");
    set(FPGA_REACHABLE_MARKER, "0\n");
    int64_t start = fake.now;
    testing::internal::CaptureStdout();
    fpga_on_wallpaper();
    for (int64_t t = 500; t <= 20000; t += 500) {
        fake.now = start + t;
        fpga_tick();
    }
    std::string out = testing::internal::GetCapturedStdout();
    auto count = [&out](const std::string &needle) {
        int n = 0;
        for (size_t at = out.find(needle); at != std::string::npos; at = out.find(needle, at + 1))
            n++;
        return n;
    };
    EXPECT_EQ(count("[FPGA] tick: FPV detected"), 1) << out;
    EXPECT_EQ(count("[FPGA] osd_out1_enable -> 0 (wallpaper-tick:fpv-no-k4x7)"), 1) << out;
    EXPECT_EQ(fake.nodes[FPGA_VIDEO_INPUT], "0\n");
    EXPECT_EQ(osd(), "000");
}

TEST_F(FpgaPath, GpioIsExportedOnceAndMadeAnInput)
{
    fake.nodes.erase(GPIO_DIR);
    set(FPGA_PRESENT_MARKER, "0\n");
    feed_present();
    std::vector<std::string> want = {"/sys/class/gpio/export=192", "sleep 50", GPIO_DIR "/direction=in"};
    EXPECT_EQ(fake.events, want);
    EXPECT_TRUE(fpga_feed_gpio_ready());
    fake.events.clear();
    fake.now += 1000;
    feed_present();
    EXPECT_TRUE(fake.events.empty());

    // The value going away un-readies the GPIO; the next check prepares it again.
    fake.nodes.erase(GPIO_VALUE);
    fake.now += 1000;
    EXPECT_FALSE(feed_present());
    EXPECT_FALSE(fpga_feed_gpio_ready());
    EXPECT_EQ(fpga_feed_count(), 0);
}

TEST_F(FpgaPath, SwitchPulsesThePanelsAroundTheRequest)
{
    EXPECT_EQ(set_video_input(0, "test"), 0);
    std::vector<std::string> want = {FPGA_PANEL_SLEEP_IN "=1", "sleep 50", "devctl 0", FPGA_PANEL_RESET "=1",
                                     FPGA_PANEL_SLEEP_OUT "=1"};
    EXPECT_EQ(fake.events, want);

    // A refused request: no reset, sleep_out still, nothing remembered, the next cached set retries.
    fake.events.clear();
    fake.devctl_rc = -1;
    video_input_set_cached(1, "menu");
    want = {FPGA_PANEL_SLEEP_IN "=1", "sleep 50", "devctl 1", FPGA_PANEL_SLEEP_OUT "=1"};
    EXPECT_EQ(fake.events, want);
    EXPECT_EQ(fpga_path_state().remembered_input, -1);
    fake.devctl_rc = 0;
    video_input_set_cached(1, "menu");
    video_input_set_cached(1, "menu");
    EXPECT_EQ(fake.devctl_calls, 3);
    EXPECT_EQ(fpga_path_state().remembered_input, 1);

    // Missing panel nodes are skipped; the request still goes out.
    fake.nodes.erase(FPGA_PANEL_SLEEP_IN);
    fake.nodes.erase(FPGA_PANEL_RESET);
    testing::internal::CaptureStdout();
    EXPECT_EQ(set_video_input(0, "x"), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[FPGA] open " FPGA_PANEL_SLEEP_IN " failed ("), std::string::npos) << out;
    EXPECT_NE(out.find("[FPGA] video_input -> 0 (x)\n"), std::string::npos);
    EXPECT_NE(out.find("[FPGA] panel sleep_out pulsed (x)\n"), std::string::npos);
}

TEST_F(FpgaPath, MenuAndDiopterHoldTheUiLock)
{
    fpga_on_menu();
    EXPECT_EQ(fake.nodes[FPGA_UI_LOCK], "visor-menu\n");
    EXPECT_EQ(fake.nodes[FPGA_VIDEO_INPUT], "1\n");
    EXPECT_EQ(osd(), "000");
    fpga_on_menu();
    fpga_on_diopter();
    EXPECT_EQ(fake.devctl_calls, 1);
    EXPECT_EQ(fpga_path_state().mode, FPGA_MODE_DIOPTER);
    fpga_on_wallpaper();
    EXPECT_EQ(fake.nodes.count(FPGA_UI_LOCK), 0u);
    EXPECT_EQ(fpga_path_state().mode, FPGA_MODE_WALLPAPER);

    // The tick acts only in wallpaper mode.
    fpga_on_menu();
    set(FPGA_PRESENT_MARKER, "1\n");
    fake.now += 10000;
    fpga_tick();
    EXPECT_EQ(fake.nodes[FPGA_VIDEO_INPUT], "1\n");
}

// Wallpaper mode at start, then ticks every 500 ms: what the input and overlay are. The
// switch's 50 ms panel sleep moves the clock, so the gate and hold-off end 50 ms late.
TEST_F(FpgaPath, WallpaperStartAndTicks)
{
    struct {
        const char *name;
        const char *present, *reach, *status;
        int64_t change_at;       // ms: the presence marker becomes change_to (-1 never)
        const char *change_to;
        const char *input_at_start;
        int64_t osd_on_at;       // first tick that finds the overlay on (-1 never)
        int64_t switch_at;       // first tick with input 0 after a start on 1 (-1 never)
        const char *osd_at_end;
    } cases[] = {
        {"presence 1: input 0, overlay after the gate", "1\n", "1\n", "0\n", -1, nullptr, "0\n", 3500, -1, "111"},
        {"no marker: input 1 for good", nullptr, "0\n", "0\n", -1, nullptr, "1\n", 3500, -1, "111"},
        {"fallback: feed without K4X7, overlay off", "0\n", "0\n", "0\n", -1, nullptr, "1\n", 3500, 6500, "000"},
        {"link comes up later", "0\n", "1\n", "0\n", 6000, "1\n", "1\n", 3500, 6000, "111"},
        {"feed without K4X7 at start", "1\n", "0\n", "0\n", -1, nullptr, "0\n", -1, -1, "000"},
        {"presence withdrawn keeps input 0", "1\n", "1\n", "0\n", 4000, "0\n", "0\n", 3500, -1, "111"},
    };
    for (const auto &c : cases) {
        SetUp();
        set(FPGA_PRESENT_MARKER, c.present);
        set(FPGA_REACHABLE_MARKER, c.reach);
        set(FPGA_MAIN_INPUT_STATUS, c.status);
        int64_t start = fake.now;
        fpga_on_wallpaper();
        EXPECT_EQ(fake.nodes[FPGA_VIDEO_INPUT], c.input_at_start) << c.name;
        EXPECT_EQ(osd(), c.osd_on_at < 0 && std::string(c.osd_at_end) == "000" ? "000" : "---") << c.name;
        int64_t osd_on = -1, switched = -1;
        for (int64_t t = 500; t <= 12000; t += 500) {
            fake.now = start + t;
            if (t == c.change_at)
                set(FPGA_PRESENT_MARKER, c.change_to);
            fpga_tick();
            if (osd_on < 0 && osd().find('1') != std::string::npos)
                osd_on = t;
            if (switched < 0 && std::string(c.input_at_start) == "1\n" && fake.nodes[FPGA_VIDEO_INPUT] == "0\n")
                switched = t;
        }
        EXPECT_EQ(osd_on, c.osd_on_at) << c.name;
        EXPECT_EQ(switched, c.switch_at) << c.name;
        EXPECT_EQ(osd(), c.osd_at_end) << c.name;
        if (std::string(c.input_at_start) == "0\n") {
            EXPECT_EQ(fake.nodes[FPGA_VIDEO_INPUT], "0\n") << c.name;
        }
    }
}

TEST_F(FpgaPath, BootGateRunsFromTheFirstGatedAttempt)
{
    fake.now = 50000;
    testing::internal::CaptureStdout();
    osd_enable_gated("first");
    fake.now += 2999;
    osd_enable_gated("second");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(osd(), "---");
    EXPECT_NE(out.find("[FPGA] OSD enable deferred (second) — boot gate not yet elapsed\n"), std::string::npos);
    EXPECT_TRUE(fpga_path_state().osd_pending);
    fake.now += 1;
    osd_enable_gated("third");
    EXPECT_EQ(osd(), "111");
    EXPECT_FALSE(fpga_path_state().osd_pending);
}

TEST_F(FpgaPath, BackToggleIgnoresTheGate)
{
    fpga_on_wallpaper(); // input 1, overlay deferred
    fake.events.clear();
    EXPECT_EQ(video_input_toggle(), 0);
    EXPECT_EQ(fake.nodes[FPGA_VIDEO_INPUT], "0\n");
    EXPECT_EQ(osd(), "00-");
    EXPECT_EQ(video_input_toggle(), 1);
    EXPECT_EQ(osd(), "111");
    EXPECT_EQ(fake.devctl_calls, 3);

    // An unreadable video_input counts as 0; a failed out1 write leaves out3 alone.
    fake.nodes.erase(FPGA_VIDEO_INPUT);
    fake.nodes.erase(FPGA_OSD_OUT1);
    fake.nodes[FPGA_OSD_OUT3] = "-";
    testing::internal::CaptureStdout();
    EXPECT_EQ(video_input_toggle(), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(fake.nodes[FPGA_OSD_OUT3], "-");
    EXPECT_NE(out.find("[MAIN] toggle video_input: 0 -> 1\n"), std::string::npos);
    EXPECT_NE(out.find("[FPGA] write osd_out1_enable=1 failed ("), std::string::npos) << out;
}
