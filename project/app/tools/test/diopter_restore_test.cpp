// diopter_restore on the simulated board's vendor storage: a stored 10-step table of both
// eyes reversed in place (and back again on a second run), the refusals that leave the
// item untouched, and failing reads and writes.
#include "testkit.h"
#include "vendor_storage.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#define STORE "/dev/vendor_storage"
#define FAIL_FILE "/board/.frame/vendor_storage.fail"

struct ToolRun {
    int rc;
    std::string out, err;
};

static ToolRun restore()
{
    ToolRun r;
    r.rc = tk_sh("diopter_restore 2>/tmp/restore.err", &r.out);
    r.err = tk_read_file("/tmp/restore.err");
    return r;
}

static std::string le16(unsigned v) { return std::string{(char)(v & 0xFF), (char)(v >> 8)}; }
static std::string le32(unsigned v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// Item 32 as stored: magic, version, step_count, reserved, 100 left and 100 right entries.
static std::string calib(unsigned magic, unsigned version, unsigned steps, const std::vector<unsigned> &left,
                         const std::vector<unsigned> &right)
{
    std::string rec = le32(magic) + le32(version) + le32(steps) + le32(0x11223344);
    for (const auto *table : {&left, &right})
        for (size_t i = 0; i < 100; i++)
            rec += le16(i < table->size() ? (*table)[i] : 0);
    return rec;
}

static std::string item32(const std::string &rec) { return le16(32) + le16(rec.size()) + rec; }

static const std::vector<unsigned> LEFT = {72, 64, 56, 48, 40, 32, 25, 17, 9, 1};
static const std::vector<unsigned> RIGHT = {700, 601, 502, 403, 304, 205, 106, 57, 8, 0};

class DiopterRestore : public ::testing::Test {
protected:
    void SetUp() override { unlink(FAIL_FILE); }
    void TearDown() override { unlink(FAIL_FILE); }
};

TEST_F(DiopterRestore, ReversesBothTablesInPlaceAndBackAgain)
{
    const std::string other = le16(16) + le16(4) + std::string("SN1\0", 4);
    const std::string original = calib(0x44435442, 2, 10, LEFT, RIGHT);
    ASSERT_EQ(0, tk_write_file(STORE, other + item32(original)));

    ToolRun r = restore();
    EXPECT_EQ(0, r.rc) << r.err;
    EXPECT_EQ("[RESTORE] before:  L: 72 64 56 48 40 32 25 17 9 1\n"
              "                  R: 700 601 502 403 304 205 106 57 8 0\n"
              "[RESTORE] after:   L: 1 9 17 25 32 40 48 56 64 72\n"
              "                  R: 0 8 57 106 205 304 403 502 601 700\n"
              "[RESTORE] done\n",
              r.out);
    EXPECT_EQ("", r.err);
    const std::vector<unsigned> left_rev(LEFT.rbegin(), LEFT.rend()), right_rev(RIGHT.rbegin(), RIGHT.rend());
    // Header (with its reserved word) kept; the other item untouched.
    EXPECT_EQ(other + item32(calib(0x44435442, 2, 10, left_rev, right_rev)), tk_read_file(STORE));

    r = restore();
    EXPECT_EQ(0, r.rc);
    EXPECT_EQ(other + item32(original), tk_read_file(STORE));
}

TEST_F(DiopterRestore, RefusesAnythingButAStoredV2TenStepTable)
{
    struct {
        const char *what;
        std::string image;
        std::string out;
        std::string err;
    } cases[] = {
        {"no item", "", "", "[VENDOR] read ioctl failed: id=32 ret=-1\n[RESTORE] read failed\n"},
        {"bad magic", item32(calib(0x44435441, 2, 10, LEFT, RIGHT)), "[RESTORE] bad magic: 0x44435441\n", ""},
        {"old 19-step form", item32(calib(0x44435442, 1, 19, LEFT, RIGHT)),
         "[RESTORE] expected v2 10-step, got v1 19-step\n", ""},
        {"expanded table", item32(calib(0x44435442, 2, 19, LEFT, RIGHT)),
         "[RESTORE] expected v2 10-step, got v2 19-step\n", ""},
        {"short item", item32(std::string("\x42\x54\x43\x44\x02\0\0\0", 8)),
         "[RESTORE] expected v2 10-step, got v2 0-step\n", ""},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(0, tk_write_file(STORE, c.image));
        ToolRun r = restore();
        EXPECT_EQ(1, r.rc) << c.what;
        EXPECT_EQ(c.out, r.out) << c.what;
        EXPECT_EQ(c.err, r.err) << c.what;
        EXPECT_EQ(c.image, tk_read_file(STORE)) << c.what;
    }

    const std::string good = item32(calib(0x44435442, 2, 10, LEFT, RIGHT));
    ASSERT_EQ(0, tk_write_file(STORE, good));
    ASSERT_EQ(0, tk_write_file(FAIL_FILE, "write"));
    ToolRun r = restore();
    EXPECT_EQ(1, r.rc);
    EXPECT_NE(std::string::npos, r.out.find("[RESTORE] after:   L: 1 9 17"));
    EXPECT_EQ(std::string::npos, r.out.find("[RESTORE] done"));
    EXPECT_EQ("[VENDOR] write ioctl failed: id=32 size=416 ret=-1\n[RESTORE] write failed\n", r.err);
    EXPECT_EQ(good, tk_read_file(STORE));

    ASSERT_EQ(0, tk_write_file(FAIL_FILE, "read"));
    r = restore();
    EXPECT_EQ(1, r.rc);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("[VENDOR] read ioctl failed: id=32 ret=-1\n[RESTORE] read failed\n", r.err);
}

TEST_F(DiopterRestore, ATableCalibratedInTheWrongOrderReadsBackReversed)
{
    // The calibration as the diopter page stores it: 19 steps, kept as 10, here ascending.
    ASSERT_EQ(0, tk_write_file(STORE, ""));
    vendor_diopter_calib_t cal;
    memset(&cal, 0, sizeof cal);
    cal.step_count = 19;
    for (int i = 0; i < 19; i++) {
        cal.left[i] = (uint16_t)(1 + 4 * i);
        cal.right[i] = (uint16_t)(3 + 4 * i);
    }
    testing::internal::CaptureStdout();
    ASSERT_EQ(0, vendor_write_diopter_calib(&cal));

    ToolRun r = restore();
    EXPECT_EQ(0, r.rc) << r.err;
    EXPECT_EQ("[RESTORE] before:  L: 1 9 17 25 33 41 49 57 65 73\n"
              "                  R: 3 11 19 27 35 43 51 59 67 75\n"
              "[RESTORE] after:   L: 73 65 57 49 41 33 25 17 9 1\n"
              "                  R: 75 67 59 51 43 35 27 19 11 3\n"
              "[RESTORE] done\n",
              r.out);
    // Expanded again for the motors: the descending order, the odd steps between.
    vendor_diopter_calib_t back;
    ASSERT_EQ(0, vendor_read_diopter_calib(&back));
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(19u, back.step_count);
    for (int i = 0; i < 19; i++) {
        EXPECT_EQ(73 - 4 * i, back.left[i]) << i;
        EXPECT_EQ(75 - 4 * i, back.right[i]) << i;
    }
}
