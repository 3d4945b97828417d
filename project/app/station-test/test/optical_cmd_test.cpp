// Optical commands on the simulated board: motor steps counted on FIFOs that stand in for
// the motors' actions nodes, moves to calibrated positions of the factory table, the
// panels' shift nodes and the stored shift, the calibration write and read-back, the
// optical marker, the replies' bytes and the SD-card logs' texts.
#include "cmd_test_link.h"
#include "stn_cmds.h"
#include "stn_parts.h"
#include "testkit.h"
#include "vendor_storage.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#define MOTOR "/sys/class/stepmotor/stepmotor"
#define PANEL "/sys/class/xr_optics/panel."
#define VENDOR_FAIL "/board/.frame/vendor_storage.fail"

// An actions node as a FIFO held open by the test, so every step written stays readable.
struct motor_t {
    std::string actions, position;
    int fd = -1;
    void open_fifo(int n)
    {
        actions = MOTOR + std::to_string(n) + "/actions";
        position = MOTOR + std::to_string(n) + "/position";
        unlink(actions.c_str());
        ASSERT_EQ(mkfifo(actions.c_str(), 0644), 0);
        fd = open(actions.c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(fd, 0);
    }
    // Everything written since the last call.
    std::string steps()
    {
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0)
            out.append(buf, (size_t)n);
        return out;
    }
};

static std::string repeat(const std::string &s, int n)
{
    std::string out;
    for (int i = 0; i < n; i++)
        out += s;
    return out;
}

class OpticalCmd : public ::testing::Test {
  protected:
    test_link_t link;
    motor_t m1, m2;
    void SetUp() override
    {
        ASSERT_TRUE(test_link_open(&link));
        m1.open_fifo(1);
        m2.open_fifo(2);
        for (const char *p : {MOTOR "1/position", MOTOR "2/position"})
            tk_write_file(p, "0\n");
        unlink(VENDOR_FAIL);
        unlink(OPTICAL_MARKER);
        tk_sh("rm -f /mnt/sdcard/*.txt");
    }
    void TearDown() override
    {
        unlink(VENDOR_FAIL);
        close(m1.fd);
        close(m2.fd);
        test_link_close(&link);
    }
    std::string run(uint8_t cmd, uint8_t module, const std::vector<uint8_t> &data)
    {
        info_frame_t f = test_frame(0x01, cmd, module, data);
        optical_cmd_dispatch(link.slave, &f);
        return test_link_read(&link, 10);
    }
};

static std::string reply(uint8_t cmd, uint8_t module, uint8_t b0, uint8_t b1, uint8_t flag)
{
    return test_hex(std::string{(char)0xFF, (char)0xAA, 0x03, (char)cmd, (char)module, (char)b0, (char)b1,
                                (char)flag, (char)0xAA, (char)0xFF});
}

TEST_F(OpticalCmd, FreeStepsAndMovesToTheFactoryTable)
{
    // Free steps: the direction number once per step, motor 1 first for both.
    EXPECT_EQ(run(0x23, 'B', {0, 5}), reply(0x23, 'B', 0, 5, 1));
    EXPECT_EQ(m1.steps(), repeat("0\n", 5));
    EXPECT_EQ(m2.steps(), repeat("0\n", 5));
    EXPECT_EQ(tk_read_file(MOTOR "1/position"), "0\n") << "free steps do not home the motor";
    EXPECT_EQ(run(0x23, 'R', {1, 3}), reply(0x23, 'R', 1, 3, 1));
    EXPECT_EQ(m1.steps(), "");
    EXPECT_EQ(m2.steps(), repeat("1\n", 3));
    EXPECT_EQ(run(0x23, 'X', {0, 3}), reply(0x23, 'X', 0, 3, 1));
    EXPECT_EQ(m1.steps() + m2.steps(), "");

    // Reset to VD 0x04 (0.0 D, step 2 of the table: 64), left motor homed first.
    EXPECT_EQ(run(0x23, 'L', {2, 0x04}), reply(0x23, 'L', 2, 4, 1));
    EXPECT_EQ(tk_read_file(MOTOR "1/position"), "9999\n");
    EXPECT_EQ(m1.steps(), repeat("0\n", 64));
    EXPECT_EQ(tk_read_file(MOTOR "2/position"), "0\n");
    // A VD code outside the table finds no position: nothing moves, still flag 1.
    EXPECT_EQ(run(0x23, 'B', {2, 0x15}), reply(0x23, 'B', 2, 0x15, 1));
    EXPECT_EQ(m1.steps() + m2.steps(), "");
    EXPECT_EQ(test_mask_times(tk_read_file("/mnt/sdcard/vd_cali.txt")),
              "[<time>] 0x23 OPTCAL\n  module: BOTH(0x42)  dir: Forward(0x00)  step: 0x05(5)\n"
              "  step_n: dir=Forward count=5\n\n"
              "[<time>] 0x23 OPTCAL\n  module: RIGHT(0x52)  dir: Back(0x01)  step: 0x03(3)\n"
              "  step_n: dir=Back count=3\n\n"
              "[<time>] 0x23 OPTCAL\n  module: ?  dir: Forward(0x00)  step: 0x03(3)\n"
              "  step_n: dir=Forward count=3\n\n"
              "[<time>] 0x23 OPTCAL\n  module: LEFT(0x4C)  dir: Reset(0x02)  step: 0x04(4)\n"
              "  VD=0x04  diopter=+0.0D\n  move_to: 64 steps\n\n"
              "[<time>] 0x23 OPTCAL\n  module: BOTH(0x42)  dir: Reset(0x02)  step: 0x15(21)\n"
              "  VD=0x15  diopter=-8.5D\n  move_to: left=-1 steps, right=-1 steps\n\n");
    EXPECT_EQ(run(0x27, 'L', {1, 2}), reply(0x27, 'L', 1, 2, 0));
}

TEST_F(OpticalCmd, ShiftSetsResetsAndStores)
{
    const char *rx = PANEL "r/x_shift", *ry = PANEL "r/y_shift", *lx = PANEL "l/x_shift", *ly = PANEL "l/y_shift";
    for (const char *p : {rx, ry, lx, ly})
        tk_write_file(p, "0\n");
    EXPECT_EQ(run(0x28, 'L', {3, 20, 0}), reply(0x28, 'L', 3, 20, 1)); // Left clamped to 12
    EXPECT_EQ(tk_read_file(rx), "12\n");
    EXPECT_EQ(run(0x28, 'L', {4, 5, 0}), reply(0x28, 'L', 4, 5, 1));
    EXPECT_EQ(tk_read_file(rx), "-5\n");
    EXPECT_EQ(run(0x28, 'B', {5, 20, 0}), reply(0x28, 'B', 5, 20, 1)); // Up is not clamped; mirrored
    EXPECT_EQ(tk_read_file(ry), "20\n");
    EXPECT_EQ(tk_read_file(ly), "-20\n");
    EXPECT_EQ(run(0x28, 'R', {3, 7}), reply(0x28, 'R', 3, 7, 1)); // no SAVE byte: 0
    EXPECT_EQ(tk_read_file(lx), "7\n");
    EXPECT_EQ(run(0x28, 'L', {7, 1, 1}), reply(0x28, 'L', 7, 1, 0));
    EXPECT_EQ(run(0x28, 'Q', {3, 1, 1}), reply(0x28, 'Q', 3, 1, 0));
    vendor_xroptics_t rec;
    EXPECT_NE(vendor_read_xroptics(&rec), 0) << "nothing stored without SAVE";

    // Reset on R zeroes panel.l only; SAVE stores the current four.
    EXPECT_EQ(run(0x28, 'R', {2, 0, 1}), reply(0x28, 'R', 2, 0, 1));
    EXPECT_EQ(tk_read_file(lx), "0\n");
    EXPECT_EQ(tk_read_file(ly), "0\n");
    EXPECT_EQ(tk_read_file(rx), "-5\n");
    ASSERT_EQ(vendor_read_xroptics(&rec), 0);
    EXPECT_EQ(rec.lx, -5);
    EXPECT_EQ(rec.ly, 20);
    EXPECT_EQ(rec.rx, 0);
    EXPECT_EQ(rec.ry, 0);
    std::string log = test_mask_times(tk_read_file("/mnt/sdcard/shift.txt"));
    const std::string last = "[<time>] MOD=0x52 DIR=Reset(0x02) STEP=0(v=0) SAVE=0x01\n"
                             "  sysfs after : lx=-5 ly=20 rx=0 ry=0\n"
                             "  vendor_storage: (empty/invalid)\n"
                             "  sysfs BEFORE reset: lx=-5 ly=20 rx=7 ry=-20\n"
                             "  RESET action: zeroed → (0,0,0,0)\n\n"
                             "[<time>] MOD=0x52 DIR=0x02 STEP=0\n"
                             "  sysfs:          lx=-5 ly=20 rx=0 ry=0\n"
                             "  vendor_storage: lx=-5 ly=20 rx=0 ry=0\n"
                             "  verify: OK\n";
    ASSERT_GE(log.size(), last.size());
    EXPECT_EQ(log.substr(log.size() - last.size()), last);
    const std::string first = "[<time>] MOD=0x4C DIR=Left(0x03) STEP=20(v=12) SAVE=0x00\n"
                              "  sysfs after : lx=12 ly=0 rx=0 ry=0\n"
                              "  vendor_storage: (empty/invalid)\n\n";
    EXPECT_EQ(log.substr(0, first.size()), first);

    // A store that fails still answers 1; the reading shows the stored record.
    tk_write_file(VENDOR_FAIL, "write");
    EXPECT_EQ(run(0x28, 'L', {6, 2, 1}), reply(0x28, 'L', 6, 2, 1));
    EXPECT_EQ(tk_read_file(ry), "-2\n");
    unlink(VENDOR_FAIL);
    ASSERT_EQ(vendor_read_xroptics(&rec), 0);
    EXPECT_EQ(rec.ly, 20);
}

TEST_F(OpticalCmd, EveryOpticalCommandMarksTheOpticalTest)
{
    const struct timespec old[2] = {{1000, 0}, {1000, 0}};
    run(0x2A, 'L', {0x01});
    struct stat st;
    ASSERT_EQ(stat(OPTICAL_MARKER, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_EQ(utimensat(AT_FDCWD, OPTICAL_MARKER, old, 0), 0);
    run(0x27, 'L', {});
    ASSERT_EQ(stat(OPTICAL_MARKER, &st), 0);
    EXPECT_GT(st.st_mtime, 1000);
}

// Last: changes the table in memory for the rest of the process.
TEST_F(OpticalCmd, CalibratedPositionWrittenThenMovedTo)
{
    for (auto c : std::vector<std::vector<uint8_t>>{{'L', 0x01, 9}, {'L', 0x15, 9}, {'L', 0x04, 0}, {'B', 0x04, 9},
                                                    {'Z', 0x04, 9}}) {
        EXPECT_EQ(run(0x29, c[0], {c[1], c[2]}), reply(0x29, c[0], c[1], c[2], 0)) << (char)c[0] << (int)c[1];
    }
    for (auto c : std::vector<std::vector<uint8_t>>{{'L', 0x01}, {'L', 0x15}, {'Z', 0x04}})
        EXPECT_EQ(run(0x2A, c[0], {c[1]}), reply(0x2A, c[0], c[1], 0, 0));
    EXPECT_EQ(m1.steps() + m2.steps(), "");

    // An odd VD code: in memory at once, stored only as its even neighbours.
    EXPECT_EQ(run(0x29, 'L', {0x03, 77}), reply(0x29, 'L', 3, 77, 1));
    EXPECT_EQ(run(0x29, 'R', {0x14, 200}), reply(0x29, 'R', 0x14, 200, 1));
    EXPECT_EQ(run(0x2A, 'L', {0x03}), reply(0x2A, 'L', 3, 77, 1));
    EXPECT_EQ(tk_read_file(MOTOR "1/position"), "9999\n");
    EXPECT_EQ(m1.steps(), repeat("0\n", 77));
    vendor_diopter_calib_t stored;
    ASSERT_EQ(vendor_read_diopter_calib_raw(&stored), 0);
    EXPECT_EQ(stored.step_count, 10u);
    EXPECT_EQ(stored.left[1], 64) << "step 2 of the table";
    EXPECT_EQ(stored.right[9], 200);

    // Both: motor 1 to the left position, motor 2 to the right one; B1 is the left one.
    EXPECT_EQ(run(0x2A, 'B', {0x14}), reply(0x2A, 'B', 0x14, 1, 1));
    EXPECT_EQ(m1.steps(), "0\n");
    EXPECT_EQ(m2.steps(), repeat("0\n", 200));
    EXPECT_EQ(run(0x2A, 'R', {0x14}), reply(0x2A, 'R', 0x14, 200, 1));
    EXPECT_EQ(m2.steps(), repeat("0\n", 200));

    EXPECT_EQ(test_mask_times(tk_read_file("/mnt/sdcard/motorw.txt")),
              "--- 0x29 MOTORW entry ---\ntimestamp  : <time>\nsource     : [PC_CALIB - 来自上位机标定指令]\n"
              "module     : LEFT(0x4C)\nVD         : 0x03  (+0.5D(50度))\nidx        : 1\n"
              "pos(steps) : 77(0x4D)\nresult     : OK\n\n"
              "--- 0x29 MOTORW entry ---\ntimestamp  : <time>\nsource     : [PC_CALIB - 来自上位机标定指令]\n"
              "module     : RIGHT(0x52)\nVD         : 0x14  (-8.0D(800度))\nidx        : 18\n"
              "pos(steps) : 200(0xC8)\nresult     : OK\n\n");
    std::string vd = test_mask_times(tk_read_file("/mnt/sdcard/vd_cali.txt"));
    EXPECT_NE(vd.find("[<time>] 0x2A MOTORR\n  module: BOTH(0x42)  VD=0x14  diopter=-8.0D\n"
                      "  move_to: left=1 steps, right=200 steps\n  pos_out: 1(0x01)\n\n"),
              std::string::npos)
        << vd;

    // A failed store answers 0 but keeps the new value in memory.
    tk_write_file(VENDOR_FAIL, "write");
    EXPECT_EQ(run(0x29, 'L', {0x02, 5}), reply(0x29, 'L', 2, 5, 0));
    unlink(VENDOR_FAIL);
    EXPECT_EQ(run(0x2A, 'L', {0x02}), reply(0x2A, 'L', 2, 5, 1));
}
