// The frame end to end inside one sandbox: the board's files, a program started
// and stopped, its syslog line captured, the live board's buttons, reboot.
#include "testkit.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

TEST(Sandbox, BoardFilesAreLaidOut)
{
    EXPECT_EQ(tk_read_file("/sys/bus/spi/devices/spi0.0/osd_pos_x"), "560\n");
    EXPECT_EQ(tk_read_file("/sys/bus/iio/devices/iio:device0/in_voltage0_raw"), "0\n");
    EXPECT_TRUE(tk_wait_path("/dev/vendor_storage", true, 0));
    EXPECT_TRUE(tk_wait_path("/oem/usr/bin/board_sim", true, 0));
    EXPECT_EQ(tk_sh("test -d /mnt/sdcard && test -d /userdata && test -d /var/run"), 0);
}

TEST(Sandbox, ProgramLogsThroughSyslogAndStops)
{
    pid_t pid = tk_start({"sh", "-c", "logger -i -t frame_probe 'frame is up'; exec sleep 600"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(tk_wait_syslog("frame_probe"));
    EXPECT_TRUE(tk_wait_syslog("frame is up"));
    int status = tk_stop(pid);
    EXPECT_TRUE(WIFSIGNALED(status));
}

TEST(Sandbox, BoardPressesAndReleasesKeys)
{
    const char *ch0 = "/sys/bus/iio/devices/iio:device0/in_voltage0_raw";
    const char *ch1 = "/sys/bus/iio/devices/iio:device0/in_voltage1_raw";
    EXPECT_EQ(tk_board("press OK 300"), "OK pressed OK");
    EXPECT_TRUE(tk_wait_equal(ch0, "5800\n"));
    EXPECT_TRUE(tk_wait_equal(ch0, "0\n"));
    EXPECT_EQ(tk_board("press REC 50"), "OK pressed REC");
    EXPECT_TRUE(tk_wait_equal(ch1, "0\n"));
    EXPECT_EQ(tk_board("press NOPE 10").rfind("ERR", 0), 0u);
    EXPECT_EQ(tk_board("press OK x").rfind("ERR", 0), 0u);
}

TEST(Sandbox, RebootIsRecordedAndEndsServices)
{
    pid_t service = tk_start({"sleep", "600"});
    ASSERT_GT(service, 0);
    pid_t reboot = tk_start({"reboot"});
    EXPECT_EQ(tk_exit_code(tk_wait_exit(reboot)), 0);
    int status = tk_wait_exit(service);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(tk_wait_text("/var/log/reboot.log", "reboot"));
    EXPECT_EQ(tk_sh("hwclock -w"), 0);
    EXPECT_TRUE(tk_wait_text("/var/log/hwclock.log", "hwclock -w"));
}
