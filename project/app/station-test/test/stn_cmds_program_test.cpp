// The real StationTest over its serial link on the simulated board: the start-up dump and
// shift restore, then one request of each command kind (info, control, optical fixed form,
// test) answered on the pty, with what each changes on the board.
#include "stn_test_link.h"
#include "testkit.h"
#include "vendor_storage.h"

#include <csignal>
#include <cstdint>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

TEST(StnCmdsProgram, StartUpDumpAndOneRequestOfEachKind)
{
    vendor_xroptics_t shift = {VENDOR_XROPTICS_MAGIC, 2, -3, 4, -5};
    ASSERT_EQ(vendor_write_xroptics(&shift), 0);
    ASSERT_EQ(vq_vendor_write_device_sn("SN-E2E"), 0);
    pid_t stn = -1;
    int pc = stn_test_start_linked({"StationTest"}, "/tmp/stn.out", &stn);
    ASSERT_GE(pc, 0);

    // Start-up: the calibration dump on the card and the stored shift on the panels.
    std::string dump = tk_read_file("/mnt/sdcard/startup.txt");
    EXPECT_EQ(dump.rfind("=== StationTest startup calibration dump ===\n", 0), 0u) << dump;
    EXPECT_NE(dump.find("shift verify : read  lx=2 ly=-3 rx=4 ry=-5 [OK]\n"), std::string::npos) << dump;
    EXPECT_EQ(tk_read_file("/sys/class/xr_optics/panel.l/y_shift"), "-5\n");
    struct stat st;
    EXPECT_EQ(stat("/userdata/station_test/storage", &st), 0);

    stn_test_send(pc, {0xFF, 0xAA, 0x01, 0x20, 0x10, 0x00, 0xAA, 0xFF});
    EXPECT_EQ(stn_test_receive(pc, 14), (bytes_t{0xFF, 0xAA, 0x03, 0x20, 0x10, 0x06, 'S', 'N', '-', 'E', '2', 'E', 0xAA, 0xFF}));

    stn_test_send(pc, {0xFF, 0xAA, 0x01, 0x21, 0x33, 0x01, 0x07, 0xAA, 0xFF});
    EXPECT_EQ(stn_test_receive(pc, 9), (bytes_t{0xFF, 0xAA, 0x03, 0x21, 0x33, 0x01, 0x01, 0xAA, 0xFF}));
    uint8_t flag = 0;
    ASSERT_EQ(vq_vendor_read_sta_flag(0x33, &flag), 0);
    EXPECT_EQ(flag, 7);

    // Optical shift in its 10-byte fixed form: module L, Right, step 6, no save.
    stn_test_send(pc, {0xFF, 0xAA, 0x01, 0x28, 0x4C, 0x04, 0x06, 0x00, 0xAA, 0xFF});
    EXPECT_EQ(stn_test_receive(pc, 10), (bytes_t{0xFF, 0xAA, 0x03, 0x28, 0x4C, 0x04, 0x06, 0x01, 0xAA, 0xFF}));
    EXPECT_EQ(tk_read_file("/sys/class/xr_optics/panel.r/x_shift"), "-6\n");
    EXPECT_EQ(access("/tmp/optical_test_active", F_OK), 0);

    // Test command 0x58 in the short 8-byte form: optics test start.
    stn_test_send(pc, {0xFF, 0xAA, 0x01, 0x24, 0x58, 0x00, 0xAA, 0xFF});
    EXPECT_EQ(stn_test_receive(pc, 9), (bytes_t{0xFF, 0xAA, 0x03, 0x24, 0x58, 0x01, 0x01, 0xAA, 0xFF}));
    // Run-all's neighbour: an unknown test SUBCMD removes the marker and answers 0.
    stn_test_send(pc, {0xFF, 0xAA, 0x01, 0x24, 0x41, 0x00, 0xAA, 0xFF});
    EXPECT_EQ(stn_test_receive(pc, 9), (bytes_t{0xFF, 0xAA, 0x03, 0x24, 0x41, 0x01, 0x00, 0xAA, 0xFF}));
    EXPECT_NE(access("/tmp/optical_test_active", F_OK), 0);

    // The stop through the link's run flag; the exit status is the start-up tests' concern.
    EXPECT_NE(tk_stop(stn, SIGTERM), -1);
    EXPECT_NE(tk_read_file("/tmp/stn.out").find("[STN][I] exit rc=0\n"), std::string::npos);
    close(pc);
}
