// Start-up dump on the simulated board: the table's text appended to the SD card's
// startup.txt (factory default and a stored 10-step table), the optics shift restored from
// vendor storage and verified, and nothing restored when the dump cannot be written.
#include "cmd_test_link.h"
#include "stn_cmds.h"
#include "stn_parts.h"
#include "testkit.h"
#include "vendor_storage.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

// Calls calib_dump directly and judges it by two outputs: the text file on the card and the shift
// nodes of the two panels. The fixture empties vendor storage and presets the nodes before each
// test, so a test stores only the records it needs. Times in the dump are masked before comparing,
// which lets the whole text be matched literally.
#define DUMP "/mnt/sdcard/startup.txt"
#define PANEL "/sys/class/xr_optics/panel."

class CalibDump : public ::testing::Test {
  protected:
    void SetUp() override
    {
        tk_sh("mkdir -p /mnt/sdcard && rm -f " DUMP " && : > /dev/vendor_storage");
        // 3 is a marker that no test here stores as a shift, so a node still reading "3" was not
        // written.
        for (const char *p : {PANEL "r/x_shift", PANEL "r/y_shift", PANEL "l/x_shift", PANEL "l/y_shift"})
            tk_write_file(p, "3\n");
    }
};

// Holds "<time>" where the real dump has a local time, because the file's text goes through
// test_mask_times before it is compared.
static const char *const DEFAULT_TABLE =
    "=== StationTest startup calibration dump ===\n"
    "timestamp  : <time>\n"
    "source     : [VENDOR_STORAGE]\n\n"
    "idx  VD    diopter          left_steps  right_steps\n"
    "---  ----  ---------------  ----------  -----------\n"
    "  0  0x02  +1.0D(100度)         72(0x48)     72(0x48)\n"
    "  1  0x03  +0.5D(50度)          68(0x44)     68(0x44)\n"
    "  2  0x04  +0.0D(0度)           64(0x40)     64(0x40)\n"
    "  3  0x05  -0.5D(50度)          60(0x3C)     60(0x3C)\n"
    "  4  0x06  -1.0D(100度)         56(0x38)     56(0x38)\n"
    "  5  0x07  -1.5D(150度)         52(0x34)     52(0x34)\n"
    "  6  0x08  -2.0D(200度)         48(0x30)     48(0x30)\n"
    "  7  0x09  -2.5D(250度)         44(0x2C)     44(0x2C)\n"
    "  8  0x0A  -3.0D(300度)         40(0x28)     40(0x28)\n"
    "  9  0x0B  -3.5D(350度)         36(0x24)     36(0x24)\n"
    " 10  0x0C  -4.0D(400度)         32(0x20)     32(0x20)\n"
    " 11  0x0D  -4.5D(450度)         28(0x1C)     28(0x1C)\n"
    " 12  0x0E  -5.0D(500度)         25(0x19)     25(0x19)\n"
    " 13  0x0F  -5.5D(550度)         21(0x15)     21(0x15)\n"
    " 14  0x10  -6.0D(600度)         17(0x11)     17(0x11)\n"
    " 15  0x11  -6.5D(650度)         13(0x0D)     13(0x0D)\n"
    " 16  0x12  -7.0D(700度)          9(0x09)      9(0x09)\n"
    " 17  0x13  -7.5D(750度)          5(0x05)      5(0x05)\n"
    " 18  0x14  -8.0D(800度)          1(0x01)      1(0x01)\n"
    "step_count : 19\n\n";

TEST_F(CalibDump, FactoryTableWithoutAStoredShift)
{
    calib_dump();
    EXPECT_EQ(test_mask_times(tk_read_file(DUMP)),
              std::string(DEFAULT_TABLE) + "shift restore: no saved data, using default (0,0,0,0)\n\n");
    EXPECT_EQ(tk_read_file(PANEL "r/x_shift"), "3\n") << "panels not written";
    // The second run must add a full block after the first; a dump that truncated the file would
    // leave one block.
    calib_dump();
    const std::string one = std::string(DEFAULT_TABLE) + "shift restore: no saved data, using default (0,0,0,0)\n\n";
    EXPECT_EQ(test_mask_times(tk_read_file(DUMP)), one + one) << "appended";
}

TEST_F(CalibDump, StoredTableAndShiftRestored)
{
    vendor_diopter_calib_t c = {};
    c.magic = VENDOR_CALIB_MAGIC;
    c.version = VENDOR_CALIB_VERSION;
    c.step_count = 19;
    for (int i = 0; i < 19; i++) {
        // The 7 at odd steps is a decoy that must not show up in the dump. Step 1 is expected as
        // (1000 + 980) / 2 = 990 on the left and (0 + 40) / 2 = 20 on the right, taken from steps
        // 0 and 2.
        c.left[i] = (uint16_t)(i % 2 ? 7 : 1000 - 10 * i); // odd steps are not stored
        c.right[i] = (uint16_t)(i % 2 ? 7 : 20 * i);
    }
    ASSERT_EQ(vendor_write_diopter_calib(&c), 0);
    // The values after the magic are lx, ly, rx and ry, as the dump lines below print them.
    vendor_xroptics_t s = {VENDOR_XROPTICS_MAGIC, -4, 6, 0, -12};
    ASSERT_EQ(vendor_write_xroptics(&s), 0);
    calib_dump();
    std::string dump = test_mask_times(tk_read_file(DUMP));
    EXPECT_NE(dump.find("  0  0x02  +1.0D(100度)       1000(0x3E8)      0(0x00)\n"
                        "  1  0x03  +0.5D(50度)         990(0x3DE)     20(0x14)\n"),
              std::string::npos)
        << dump; // odd steps are the mean of their stored neighbours
    EXPECT_NE(dump.find("shift restore: wrote lx=-4 ly=6 rx=0 ry=-12 [from vendor_storage]\n"
                        "shift verify : read  lx=-4 ly=6 rx=0 ry=-12 [OK]\n\n"),
              std::string::npos)
        << dump;
    // The sides cross over: lx and ly land in the "r" panel nodes, rx and ry in the "l" nodes.
    // Keep this mapping in mind when changing either side.
    EXPECT_EQ(tk_read_file(PANEL "r/x_shift"), "-4\n");
    EXPECT_EQ(tk_read_file(PANEL "r/y_shift"), "6\n");
    EXPECT_EQ(tk_read_file(PANEL "l/x_shift"), "0\n");
    EXPECT_EQ(tk_read_file(PANEL "l/y_shift"), "-12\n");
}

TEST_F(CalibDump, NoDumpFileNoRestore)
{
    vendor_xroptics_t s = {VENDOR_XROPTICS_MAGIC, 1, 1, 1, 1};
    ASSERT_EQ(vendor_write_xroptics(&s), 0);
    // With the folder gone the dump file cannot be created. The stored shift of 1 differs from the
    // preset 3, so a restore would be visible.
    ASSERT_EQ(tk_sh("rm -rf /mnt/sdcard"), 0);
    calib_dump();
    EXPECT_EQ(tk_read_file(PANEL "r/x_shift"), "3\n");
    // Puts the folder back for whatever runs next.
    tk_sh("mkdir -p /mnt/sdcard");
}
