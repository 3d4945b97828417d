// Panel-shift guard on a panel folder of its own: limits and range, the base with its
// vendor-record fallback, clamped writes to both panels, and the loop's passes with a
// scripted random source and the optical-test marker.
#include "pixel_shifter_core.h"

#include <deque>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <utime.h>

static std::deque<int> script_rand_values;
static int script_rand()
{
    int v = script_rand_values.front();
    script_rand_values.pop_front();
    return v;
}

static vendor_xroptics_t vendor_record;
static int vendor_rc;
static int fake_vendor(vendor_xroptics_t *r)
{
    *r = vendor_record;
    return vendor_rc;
}

class PixelShifter : public ::testing::Test {
protected:
    std::string dir;
    pixel_shifter_t ps;

    void SetUp() override
    {
        char tmpl[] = "/tmp/pixel_core.XXXXXX";
        dir = mkdtemp(tmpl);
        mkdir((dir + "/panel.r").c_str(), 0755);
        mkdir((dir + "/panel.l").c_str(), 0755);
        for (const char *a : {"panel.r/x_shift", "panel.r/y_shift", "panel.l/x_shift", "panel.l/y_shift"})
            put(a, "0\n");
        put("panel.r/state", "");
        put("panel.l/state", "");
        pixel_setup(ps);
        ps.panel_dir = dir;
        ps.marker_path = dir + "/optical_test_active";
        ps.rand_fn = script_rand;
        ps.read_vendor = fake_vendor;
        vendor_record = {VENDOR_XROPTICS_MAGIC, 0, 0, 0, 0};
        vendor_rc = -1;
        script_rand_values.clear();
    }
    void TearDown() override { ASSERT_EQ(0, system(("rm -rf " + dir).c_str())); }
    void put(const std::string &attr, const std::string &text) { std::ofstream(dir + "/" + attr) << text; }
    std::string get(const std::string &attr)
    {
        std::ifstream in(dir + "/" + attr);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string position()
    {
        return get("panel.r/x_shift") + get("panel.r/y_shift") + get("panel.l/x_shift") + get("panel.l/y_shift");
    }
    void set_limits(const char *x, const char *y)
    {
        put("panel.r/x_max_shift", x);
        put("panel.r/y_max_shift", y);
        testing::internal::CaptureStdout();
        pixel_load_limits(ps);
        log = testing::internal::GetCapturedStdout();
    }
    void marker(time_t mtime)
    {
        put("optical_test_active", "");
        struct utimbuf t = {mtime, mtime};
        utime(ps.marker_path.c_str(), &t);
    }
    std::string log;
};

TEST_F(PixelShifter, LimitsAndRange)
{
    const struct { const char *x, *y; int limits[4]; int rx, ry; const char *line; } cases[] = {
        {"-9 9\n", "-3 6\n", {9, 9, 3, 6}, 6, 2, "[pixel_shifter] max_shift: x=[-9,+9] y=[-3,+6]\n"},
        {"-32 32\n", "-30 24\n", {32, 32, 30, 24}, 21, 16, "max_shift: x=[-32,+32] y=[-30,+24]\n"},
        {"-2 2\n", "1 -1\n", {2, 2, 1, 1}, 2, 2, "effective random range: x=[-2,+2] y=[-2,+2]\n"},
        {"-9\n", "-3 6\n", {32, 32, 32, 32}, 8, 6, "max_shift read failed, using fallback\n"},
        {"", "-3 6\n", {32, 32, 32, 32}, 8, 6, "failed: n=0\n"},
        {"abc\n", "-3 6\n", {32, 32, 32, 32}, 8, 6, "effective random range: x=[-8,+8] y=[-6,+6]\n"},
    };
    for (auto &c : cases) {
        set_limits(c.x, c.y);
        EXPECT_EQ(std::vector<int>(c.limits, c.limits + 4), std::vector<int>(ps.limits, ps.limits + 4)) << c.x;
        EXPECT_EQ(c.rx, ps.range_x) << c.x;
        EXPECT_EQ(c.ry, ps.range_y) << c.x;
        EXPECT_NE(std::string::npos, log.find(c.line)) << log;
    }
    unlink((dir + "/panel.r/x_max_shift").c_str());
    set_limits("-9 9\n", "-3 6\n");
    unlink((dir + "/panel.r/x_max_shift").c_str());
    testing::internal::CaptureStdout();
    pixel_load_limits(ps);
    log = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, log.find("[pixel_shifter] open " + dir + "/panel.r/x_max_shift failed: errno=2\n"));
    EXPECT_EQ(8, ps.range_x);
}

TEST_F(PixelShifter, BaseFromTheDriverElseTheVendorRecord)
{
    set_limits("-9 9\n", "-3 6\n");
    put("panel.r/x_shift", "4\n");
    put("panel.r/y_shift", "-2\n");
    put("panel.l/x_shift", "5");
    put("panel.l/y_shift", "1\n");
    int b[4];
    ASSERT_EQ(0, pixel_read_base(ps, b));
    EXPECT_EQ(std::vector<int>({4, -2, 5, 1}), std::vector<int>(b, b + 4));

    // One unreadable attribute: the vendor record, mapped in order and clamped to the limits.
    put("panel.l/y_shift", "x1\n");
    vendor_record = {VENDOR_XROPTICS_MAGIC, 12, -7, -3, 2};
    vendor_rc = 0;
    testing::internal::CaptureStdout();
    ASSERT_EQ(0, pixel_read_base(ps, b));
    log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::vector<int>({9, -3, -3, 2}), std::vector<int>(b, b + 4));
    EXPECT_NE(std::string::npos, log.find("parse " + dir + "/panel.l/y_shift failed: x1\n"));
    EXPECT_NE(std::string::npos, log.find("[pixel_shifter] read fallback from vendor_storage lx=9 ly=-3 rx=-3 ry=2\n"));

    vendor_record.magic = 0x12345678; // not DROX
    EXPECT_EQ(-1, pixel_read_base(ps, b));
    vendor_record.magic = VENDOR_XROPTICS_MAGIC;
    vendor_rc = -1; // no record
    unlink((dir + "/panel.l/y_shift").c_str());
    EXPECT_EQ(-1, pixel_read_base(ps, b));
}

TEST_F(PixelShifter, WritesAreClampedToTheDriverLimits)
{
    set_limits("-9 9\n", "-3 6\n");
    const int p[4] = {20, -10, -20, 7};
    EXPECT_EQ(0, pixel_write_position(ps, p));
    EXPECT_EQ("9\n-3\n-9\n6\n", position());
    EXPECT_EQ("1\n", get("panel.r/state"));
    EXPECT_EQ("1\n", get("panel.l/state"));

    // A shift that cannot be written fails the whole write; the others still go out.
    unlink((dir + "/panel.l/x_shift").c_str());
    mkdir((dir + "/panel.l/x_shift").c_str(), 0755);
    const int q[4] = {1, 2, 3, 4};
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, pixel_write_position(ps, q));
    log = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, log.find("[pixel_shifter] open write " + dir + "/panel.l/x_shift failed: errno=21\n"));
    EXPECT_EQ("1\n2\n", get("panel.r/x_shift") + get("panel.r/y_shift"));
}

TEST_F(PixelShifter, ShiftAfterTheIntervalAroundTheSameBase)
{
    set_limits("-9 9\n", "-3 6\n"); // range 6 / 2
    const int base[4] = {1, 1, -1, 0};
    std::copy(base, base + 4, ps.base);
    script_rand_values = {0, 0, 4, 30};
    ps.interval = pixel_draw_interval(ps); // 45
    ASSERT_EQ(45, ps.interval);
    for (int i = 1; i < 45; i++)
        pixel_pass(ps, time(nullptr));
    EXPECT_EQ("0\n0\n0\n0\n", position()); // nothing before the 45th pass
    testing::internal::CaptureStdout();
    pixel_pass(ps, time(nullptr));
    log = testing::internal::GetCapturedStdout();
    EXPECT_EQ("[pixel_shifter] applied dx=-6 dy=2\n", log);
    EXPECT_EQ("-5\n3\n-7\n2\n", position());
    EXPECT_EQ(75, ps.interval);
    EXPECT_EQ(0, ps.counter);

    // A failed apply keeps the interval and tries again after it.
    unlink((dir + "/panel.r/y_shift").c_str());
    mkdir((dir + "/panel.r/y_shift").c_str(), 0755);
    script_rand_values = {12, 0};
    for (int i = 1; i < 75; i++)
        pixel_pass(ps, time(nullptr));
    testing::internal::CaptureStdout();
    pixel_pass(ps, time(nullptr));
    log = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, log.find("[pixel_shifter] apply failed, keep running\n"));
    EXPECT_EQ("7\n", get("panel.r/x_shift")); // the other shifts still went out: 1 + (12 % 13 - 6)
    EXPECT_EQ(75, ps.interval);
    EXPECT_EQ(0, ps.counter);
}

TEST_F(PixelShifter, PausesWhileTheOpticalMarkerIsFresh)
{
    set_limits("-9 9\n", "-3 6\n");
    const int base[4] = {0, 0, 0, 0};
    std::copy(base, base + 4, ps.base);
    ps.interval = 45;
    ps.counter = 30;
    time_t now = 1000000;
    // The panels hold the last offset; a pause takes it as the base and writes it back.
    put("panel.r/x_shift", "3\n");
    put("panel.r/y_shift", "1\n");
    put("panel.l/x_shift", "3\n");
    put("panel.l/y_shift", "1\n");
    marker(now - 120);
    testing::internal::CaptureStdout();
    pixel_pass(ps, now);
    log = testing::internal::GetCapturedStdout();
    EXPECT_EQ("[pixel_shifter] pause base lx=3 ly=1 rx=3 ry=1\n[pixel_shifter] paused for OpticalTest\n", log);
    EXPECT_TRUE(ps.paused);
    EXPECT_EQ(0, ps.counter);
    EXPECT_EQ("1\n", get("panel.r/state"));

    // While paused nothing is written, however long.
    put("panel.l/x_shift", "-4\n"); // the optical test moves a panel
    for (int i = 0; i < 100; i++)
        pixel_pass(ps, now);
    EXPECT_EQ("3\n1\n-4\n1\n", position());

    // The marker is gone: the base is read again and a new interval begins.
    unlink(ps.marker_path.c_str());
    script_rand_values = {10};
    testing::internal::CaptureStdout();
    pixel_pass(ps, now);
    log = testing::internal::GetCapturedStdout();
    EXPECT_EQ("[pixel_shifter] resume base lx=3 ly=1 rx=-4 ry=1\n[pixel_shifter] resumed, next shift in 55s\n", log);
    EXPECT_FALSE(ps.paused);
    EXPECT_EQ(1, ps.counter);
    EXPECT_EQ(55, ps.interval);
    EXPECT_EQ(std::vector<int>({3, 1, -4, 1}), std::vector<int>(ps.base, ps.base + 4));

    // A stale marker is deleted and the shifting goes on.
    marker(now - 121);
    testing::internal::CaptureStdout();
    pixel_pass(ps, now);
    log = testing::internal::GetCapturedStdout();
    EXPECT_EQ("[pixel_shifter] optical marker stale, removed\n", log);
    EXPECT_FALSE(ps.paused);
    EXPECT_EQ(2, ps.counter);
    struct stat st;
    EXPECT_NE(0, stat(ps.marker_path.c_str(), &st));
}
