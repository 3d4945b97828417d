// pixel_shifter in the board: its log and lock, the base from the driver or the vendor
// record, the optical-test pause, and the base put back at SIGTERM.
#include "testkit.h"
#include "vendor_storage.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#define LOG "/tmp/pixel_shifter.log"
#define LOCK "/tmp/pixel_shifter.lock"
#define OPTICS "/sys/class/xr_optics/"

static const char *const shifts[4] = {OPTICS "panel.r/x_shift", OPTICS "panel.r/y_shift", OPTICS "panel.l/x_shift",
                                      OPTICS "panel.l/y_shift"};

static void set_position(const std::vector<std::string> &v)
{
    for (int i = 0; i < 4; i++)
        tk_write_file(shifts[i], v[i] + "\n");
}

static std::string position()
{
    std::string p;
    for (const char *s : shifts)
        p += tk_read_file(s);
    return p;
}

class PixelShifterRun : public ::testing::Test {
protected:
    size_t log_from = 0;
    pid_t pid = -1;

    void SetUp() override
    {
        log_from = tk_read_file(LOG).size();
        tk_write_file(OPTICS "panel.r/x_max_shift", "-32 32\n");
        tk_write_file(OPTICS "panel.r/y_max_shift", "-32 32\n");
        set_position({"2", "1", "-2", "-1"});
        unlink("/tmp/optical_test_active");
    }
    bool logged(const std::string &line, int timeout_ms = TK_WAIT_MS)
    {
        return tk_wait_text(LOG, line, timeout_ms, log_from);
    }
    void start()
    {
        pid = tk_start({"pixel_shifter"});
        ASSERT_TRUE(logged("[pixel_shifter] start\n"));
    }
    void stop_and_check_restored(const std::string &base)
    {
        EXPECT_EQ(0, tk_exit_code(tk_stop(pid, SIGTERM)));
        EXPECT_TRUE(logged("[pixel_shifter] stopping, restoring base\n[pixel_shifter] exit\n"));
        EXPECT_EQ(base, position());
        EXPECT_FALSE(tk_wait_path(LOCK, true, 0));
    }
};

TEST_F(PixelShifterRun, DriverBaseSingleInstanceAndRestoreAtStop)
{
    start();
    EXPECT_TRUE(tk_wait_equal(LOCK, std::to_string(pid) + "\n"));
    ASSERT_TRUE(logged("[pixel_shifter] max_shift: x=[-32,+32] y=[-32,+32]\n"
                       "[pixel_shifter] effective random range: x=[-21,+21] y=[-21,+21]\n"
                       "[pixel_shifter] base lx=2 ly=1 rx=-2 ry=-1\n"));

    // A second guard leaves at once, and leaves the running guard's lock alone.
    pid_t second = tk_start({"pixel_shifter"});
    EXPECT_EQ(0, tk_exit_code(tk_wait_exit(second)));
    EXPECT_TRUE(logged("[pixel_shifter] already running pid=" + std::to_string(pid) + "\n"));
    EXPECT_EQ(std::to_string(pid) + "\n", tk_read_file(LOCK));

    set_position({"9", "9", "9", "9"}); // as after a shift
    stop_and_check_restored("2\n1\n-2\n-1\n");
    EXPECT_EQ("1\n", tk_read_file(OPTICS "panel.r/state"));
    EXPECT_EQ("1\n", tk_read_file(OPTICS "panel.l/state"));
}

TEST_F(PixelShifterRun, VendorRecordAndZeroBaseFallbacks)
{
    tk_write_file(OPTICS "panel.r/x_max_shift", "-9 9\n");
    tk_write_file(OPTICS "panel.r/y_max_shift", "-3 6\n");
    ASSERT_EQ(0, tk_sh("mv " OPTICS "panel.l/y_shift /tmp/y_shift.keep"));
    vendor_xroptics_t rec = {VENDOR_XROPTICS_MAGIC, 12, -7, -3, 2};
    ASSERT_EQ(0, vendor_write_xroptics(&rec));
    start();
    ASSERT_TRUE(logged("[pixel_shifter] open read " OPTICS "panel.l/y_shift failed: errno=2\n"));
    ASSERT_TRUE(logged("[pixel_shifter] read fallback from vendor_storage lx=9 ly=-3 rx=-3 ry=2\n"
                       "[pixel_shifter] base lx=9 ly=-3 rx=-3 ry=2\n"));
    ASSERT_EQ(0, tk_sh("mv /tmp/y_shift.keep " OPTICS "panel.l/y_shift"));
    stop_and_check_restored("9\n-3\n-3\n2\n");

    // Neither the driver nor a record with its magic: the zero base.
    SetUp();
    ASSERT_EQ(0, tk_sh("mv " OPTICS "panel.l/y_shift /tmp/y_shift.keep"));
    uint32_t other[5] = {0x11223344, 1, 2, 3, 4};
    ASSERT_EQ(0, vendor_write_raw(VENDOR_ID_XROPTICS, other, sizeof other));
    start();
    ASSERT_TRUE(logged("[pixel_shifter] initial read failed, using zero base\n"));
    ASSERT_EQ(0, tk_sh("mv /tmp/y_shift.keep " OPTICS "panel.l/y_shift"));
    stop_and_check_restored("0\n0\n0\n0\n");
}

TEST_F(PixelShifterRun, PausedByAFreshMarkerAndRestoredAtStop)
{
    tk_write_file("/tmp/optical_test_active", "");
    start();
    ASSERT_TRUE(logged("[pixel_shifter] pause base lx=2 ly=1 rx=-2 ry=-1\n[pixel_shifter] paused for OpticalTest\n"));
    set_position({"5", "5", "5", "5"}); // the optical test moves the panels
    stop_and_check_restored("2\n1\n-2\n-1\n");
}

TEST_F(PixelShifterRun, StaleMarkerAndStaleLock)
{
    tk_write_file(LOCK, "999999\n"); // a guard that died without cleaning up
    tk_write_file("/tmp/optical_test_active", "");
    time_t old = time(nullptr) - 121;
    struct utimbuf t = {old, old};
    utime("/tmp/optical_test_active", &t);
    start();
    EXPECT_TRUE(tk_wait_equal(LOCK, std::to_string(pid) + "\n"));
    ASSERT_TRUE(logged("[pixel_shifter] optical marker stale, removed\n"));
    EXPECT_FALSE(tk_wait_path("/tmp/optical_test_active", true, 0));
    stop_and_check_restored("2\n1\n-2\n-1\n");
    EXPECT_EQ(std::string::npos, tk_read_file(LOG).find("paused for OpticalTest", log_from));
}
