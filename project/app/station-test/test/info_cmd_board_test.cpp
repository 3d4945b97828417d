// Info commands on the simulated board: identity items from vendor storage, the HDMI
// record that overrides the DRM status, firmware fallbacks, brightness, the clock through
// the hwclock stand-in, FPGA and USB gadget nodes, the board checks (memory test, radio
// bridge, DP bridge in the kernel log), settings bytes, station flags, the optics shift
// with its SD log, and the replies' bytes.
#include "cmd_test_link.h"
#include "stn_cmds.h"
#include "stn_parts.h"
#include "testkit.h"
#include "vendor_storage.h"

#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

// Asks info_cmd for one subcommand at a time and compares the whole reply as hex, after preparing
// the storage item, node or log the answer is drawn from. The ask helper reads a reply in two
// steps because its length is known only from the sixth byte. An answer without data is a valid
// frame with length 0, and many checks expect it for a missing or unusable source. The tests
// change shared board files, so several put them back before they end.
class InfoCmd : public ::testing::Test {
  protected:
    test_link_t link;
    void SetUp() override { ASSERT_TRUE(test_link_open(&link)); }
    void TearDown() override { test_link_close(&link); }
    // One info request; the reply read back (LEN + 8 bytes).
    std::string ask(uint8_t sc, uint8_t cmd = 0x20, uint8_t type = 0x01)
    {
        info_frame_t f = test_frame(type, cmd, sc, {});
        info_cmd(link.slave, &f);
        std::string head = test_link_read(&link, 6);
        // Six bytes print as 17 characters, 6 * 2 digits and 5 spaces. A shorter head means the
        // reply broke off, and it is returned as it is for the comparison to show.
        if (head.size() < 17)
            return head;
        // Characters 15 and 16 are the sixth byte, LEN. For "FF AA 03 20 14 01" it is 1, so 1 + 2
        // more bytes follow: the data and the closing AA FF.
        unsigned len = std::stoul(head.substr(15, 2), nullptr, 16);
        std::string rest = test_link_read(&link, len + 2);
        return head + " " + rest;
    }
};

static std::string text_reply(uint8_t sc, const std::string &text)
{
    // The length is cast to one byte, so expected texts must be shorter than 256 characters.
    std::string b = {(char)0xFF, (char)0xAA, 0x03, 0x20, (char)sc, (char)text.size()};
    return test_hex(b + text + "\xAA\xFF");
}

TEST_F(InfoCmd, IdentityStringsFromVendorStorage)
{
    ASSERT_EQ(vq_vendor_write_device_sn("SN-0001"), 0);
    ASSERT_EQ(vq_vendor_write_ctei("CTEI-9"), 0);
    ASSERT_EQ(vq_vendor_write_product_model("QM3D"), 0);
    ASSERT_EQ(vq_vendor_write_product_name("QM3D Glasses"), 0);
    ASSERT_EQ(vq_vendor_write_batch("B7"), 0);
    ASSERT_EQ(vq_vendor_write_region("EU"), 0);
    const struct {
        uint8_t sc;
        const char *text;
    } cases[] = {{0x10, "SN-0001"}, {0x0F, "CTEI-9"}, {0x13, "QM3D"}, {0x15, "QM3D Glasses"}, {0x16, "B7"},
                 {0x17, "EU"}};
    for (const auto &c : cases)
        EXPECT_EQ(ask(c.sc), text_reply(c.sc, c.text)) << (int)c.sc;
    // An item stored as empty text is answered with length 0.
    ASSERT_EQ(vq_vendor_write_batch(""), 0);
    EXPECT_EQ(ask(0x16), text_reply(0x16, ""));

    // Firmware version: the item, else the first version file.
    ASSERT_EQ(tk_write_file("/oem/usr/share/version.txt", "V1.2.3\r\nsecond\n"), 0);
    // Only the first line is used, without its carriage return.
    EXPECT_EQ(ask(0x11), text_reply(0x11, "V1.2.3"));
    ASSERT_EQ(vq_vendor_write_fw_version("fw9"), 0);
    EXPECT_EQ(ask(0x11), text_reply(0x11, "fw9"));
}

TEST_F(InfoCmd, HdmiRecordOverridesTheDrmStatus)
{
    // Deletes record 26 first, since it would take precedence over the status file.
    tk_sh("mkdir -p /sys/class/drm/card0/card0-HDMI-A-1 && rm -f " STORAGE_DIR "/id_26.bin");
    ASSERT_EQ(tk_write_file("/sys/class/drm/card0/card0-HDMI-A-1/status", "disconnected\n"), 0);
    EXPECT_EQ(ask(0x0D), text_reply(0x0D, "disconnected"));
    ASSERT_EQ(storage_init(), 0);
    // The 11 bytes are the 7 of "LT-HDMI" and four of trailing white space, which the answer must
    // not contain.
    ASSERT_EQ(storage_write_id(26, "LT-HDMI \t\r\n", 11), 0);
    EXPECT_EQ(ask(0x0D), text_reply(0x0D, "LT-HDMI"));
    // A record that is blank once trimmed counts as absent, so the DRM status shows again.
    ASSERT_EQ(storage_write_id(26, " \n", 2), 0);
    EXPECT_EQ(ask(0x0D), text_reply(0x0D, "disconnected"));
}

TEST_F(InfoCmd, BrightnessSettingsAndFlags)
{
    ASSERT_EQ(tk_write_file("/userdata/visor_menu_settings.json",
                            "{\"channel\": 5, \"auto_channel\": false, \"record_codec\": 1, \"auto_record\": true,"
                            " \"brightness\": 0, \"led_color\": 2, \"led_effect\": 3, \"led_enabled\": true}"),
              0);
    ASSERT_EQ(tk_write_file("/sys/class/backlight/backlight_left/brightness", "254\n"), 0);
    // A brightness of 0 in the settings gives way to the backlight node, whose 254 is reported as
    // 0x63, 99.
    EXPECT_EQ(ask(0x14), "FF AA 03 20 14 01 63 AA FF");
    // The eight bytes follow the order of the JSON text above: channel 5, auto channel 0, codec 1,
    // auto record 1, brightness 0, colour 2, effect 3, enabled 1.
    EXPECT_EQ(ask(0x23), "FF AA 03 20 23 08 05 00 01 01 00 02 03 01 AA FF");
    ASSERT_EQ(tk_write_file("/userdata/visor_menu_settings.json", "{\"brightness\": 37}"), 0);
    // A non-zero setting wins over the node, which still holds 254: 37 is 0x25.
    EXPECT_EQ(ask(0x14), "FF AA 03 20 14 01 25 AA FF");
    unlink("/userdata/visor_menu_settings.json");
    // Without the settings file the reply keeps its eight bytes, all zero.
    EXPECT_EQ(ask(0x23), "FF AA 03 20 23 08 00 00 00 00 00 00 00 00 AA FF");

    ASSERT_EQ(vq_vendor_clear_all_sta_flags(), 0);
    // 2 is the value of a cleared flag, not an error code.
    EXPECT_EQ(ask(0x30), "FF AA 03 20 30 01 02 AA FF");
    ASSERT_EQ(vq_vendor_write_sta_flag(0x3F, 0x5A), 0);
    EXPECT_EQ(ask(0x3F), "FF AA 03 20 3F 01 5A AA FF");
    // 0x3F still answers as a station flag, while 0x40 is already outside that range and gets no
    // data.
    EXPECT_EQ(ask(0x40), text_reply(0x40, ""));
    EXPECT_EQ(ask(0x99), text_reply(0x99, ""));
    EXPECT_EQ(ask(0x10, 0x27), text_reply(0x10, "")) << "another CMD gets an empty answer";
}

TEST_F(InfoCmd, ClockFromTheHardwareClockElseTheSystemClock)
{
    // Holds tomorrow's date first and today's second; the check below takes either.
    char want[2][16];
    for (int i = 0; i < 2; i++) {
        time_t t = time(nullptr) + 86400 * (i ? 0 : 1);
        strftime(want[i], sizeof want[i], "%Y-%m-%d", localtime(&t));
    }
    ASSERT_EQ(tk_write_file("/board/.frame/rtc_offset", "86400\n"), 0); // a day ahead
    std::string tomorrow = ask(0x18);
    ASSERT_EQ(tomorrow.size(), text_reply(0x18, "2026-01-01 00:00:00").size()) << tomorrow;
    // 0x13 is the length 19 of "YYYY-MM-DD hh:mm:ss".
    EXPECT_EQ(tomorrow.substr(0, 18), "FF AA 03 20 18 13 ");
    // The six head bytes take 18 characters with their spaces, and the ten characters of the date
    // take 29 as hex.
    std::string date = tomorrow.substr(18, 29);
    EXPECT_TRUE(date == test_hex(want[0]) || date == test_hex(want[1]).substr(0, 29)) << date;

    // A clock in 2019: the system time's date.
    ASSERT_EQ(tk_write_file("/board/.frame/rtc_offset", std::to_string(1546300800L - time(nullptr)) + "\n"), 0);
    time_t t = time(nullptr);
    char today[16];
    strftime(today, sizeof today, "%Y-%m-%d", localtime(&t));
    EXPECT_EQ(ask(0x18).substr(18, 29), test_hex(today));
    unlink("/board/.frame/rtc_offset");
}

TEST_F(InfoCmd, BoardNodes)
{
    EXPECT_EQ(ask(0x1A), text_reply(0x1A, "ID=0 VER=1"));
    ASSERT_EQ(rename("/sys/bus/spi/devices/spi0.0/id", "/sys/bus/spi/devices/spi0.0/id.away"), 0);
    // One unreadable node is shown as "?", and only when both are missing is the answer empty.
    EXPECT_EQ(ask(0x1A), text_reply(0x1A, "ID=? VER=1"));
    ASSERT_EQ(rename("/sys/bus/spi/devices/spi0.0/version", "/sys/bus/spi/devices/spi0.0/version.away"), 0);
    EXPECT_EQ(ask(0x1A), text_reply(0x1A, ""));
    // Both nodes go back under their names for the tests that follow.
    rename("/sys/bus/spi/devices/spi0.0/id.away", "/sys/bus/spi/devices/spi0.0/id");
    rename("/sys/bus/spi/devices/spi0.0/version.away", "/sys/bus/spi/devices/spi0.0/version");

    tk_sh("mkdir -p /sys/kernel/config/usb_gadget/rockchip/strings/0x409");
    tk_write_file("/sys/kernel/config/usb_gadget/rockchip/idVendor", "0x2207\n");
    tk_write_file("/sys/kernel/config/usb_gadget/rockchip/idProduct", "0x0019123456789ABCDEF\n");
    tk_write_file("/sys/kernel/config/usb_gadget/rockchip/strings/0x409/manufacturer", "Goggle Works\n");
    EXPECT_EQ(ask(0x1D), text_reply(0x1D, "0x2207"));
    // The stored value is longer; the answer stops after "0x0019123456789", which is 15 characters
    // including the 0x.
    EXPECT_EQ(ask(0x1E), text_reply(0x1E, "0x0019123456789")) << "at most 15 characters";
    EXPECT_EQ(ask(0x1F), text_reply(0x1F, "Goggle Works"));

    // Board variant: the saradc's channel 2 (600 mV with the board's scale).
    EXPECT_EQ(ask(0x1C), text_reply(0x1C, "")) << "no channel 2 on the board";
    // Written only after the empty answer was checked, as this file is what makes channel 2 exist.
    ASSERT_EQ(tk_write_file("/sys/bus/iio/devices/iio:device0/in_voltage2_raw", "341\n"), 0);
    EXPECT_EQ(ask(0x1C), text_reply(0x1C, "3"));
}

TEST_F(InfoCmd, BoardChecks)
{
    // No memory tester on the board: the DDR check fails with an empty answer; TYPE 2
    // runs it and sends nothing.
    EXPECT_EQ(ask(0x20), text_reply(0x20, ""));
    info_frame_t f = test_frame(0x02, 0x20, 0x20, {});
    info_cmd(-1, &f);
    EXPECT_EQ(test_link_drain(&link), "");

    ASSERT_EQ(vq_vendor_write_esp82_ver("1.2"), 0);
    // This subcommand wraps the stored version in a label and quotes, while 0x21 returns the bare
    // version after checking the bridge's nodes.
    EXPECT_EQ(ask(0x1B), text_reply(0x1B, "ESP8285 fw ver: \"1.2\""));
    tk_write_file("/sys/class/misc/esp8285_ctrl/led_mode", "0\n");
    // With led_mode at 0 the version is withheld although it is stored; the same happens with
    // chip_en at 0 further down.
    EXPECT_EQ(ask(0x21), text_reply(0x21, ""));
    tk_write_file("/sys/class/misc/esp8285_ctrl/led_mode", "3\n");
    EXPECT_EQ(ask(0x21), text_reply(0x21, "1.2"));
    tk_write_file("/sys/class/misc/esp8285_ctrl/chip_en", "0\n");
    EXPECT_EQ(ask(0x21), text_reply(0x21, ""));
    tk_write_file("/sys/class/misc/esp8285_ctrl/chip_en", "1\n");
    // vstore_cli's failed and blank reads are no version.
    ASSERT_EQ(vq_vendor_write_esp82_ver(""), 0);
    EXPECT_EQ(ask(0x21), text_reply(0x21, ""));
    ASSERT_EQ(tk_write_file("/board/.frame/vendor_storage.fail", "read"), 0);
    std::string failed = ask(0x21);
    // The marker is removed before the result is judged, so later storage calls work whatever the
    // outcome.
    unlink("/board/.frame/vendor_storage.fail");
    EXPECT_EQ(failed, text_reply(0x21, ""));

    unlink("/var/log/kmsg");
    EXPECT_EQ(ask(0x22), text_reply(0x22, ""));
    // Two matching lines with different spacing and an unrelated one between them: the later chip
    // id must win, given without its 0x.
    tk_write_file("/var/log/kmsg", "[    2.1] lt9711 5-0041: chip id:0x1611\n[    2.2] usb 1-1: new device\n"
                                   "[    9.0] lt9711 5-0041: chip id: 0x1612\n");
    EXPECT_EQ(ask(0x22), text_reply(0x22, "1612"));
    // The log still names the chip, but without its I2C device folder the answer must be empty.
    tk_sh("rmdir /sys/bus/i2c/devices/5-0041");
    EXPECT_EQ(ask(0x22), text_reply(0x22, ""));
    tk_sh("mkdir -p /sys/bus/i2c/devices/5-0041");
}

TEST_F(InfoCmd, OpticsShiftAsAbsoluteValuesAndItsLog)
{
    tk_sh("mkdir -p /mnt/sdcard && rm -f /mnt/sdcard/shift.txt");
    // Expected before this test stores a shift: four zero bytes rather than an empty answer.
    EXPECT_EQ(ask(0x63), "FF AA 03 20 63 04 00 00 00 00 AA FF");
    // -5 gives 05 and -128 gives 80, as 128 still fits an unsigned byte. 0x1FF is cut to its low
    // byte FF, which is -1 as a signed byte and so gives 01. The log shows the full 511 beside it.
    vendor_xroptics_t s = {VENDOR_XROPTICS_MAGIC, -5, -128, 7, 0x1FF};
    ASSERT_EQ(vendor_write_xroptics(&s), 0);
    EXPECT_EQ(ask(0x63), "FF AA 03 20 63 04 05 80 07 01 AA FF");
    std::string log = test_mask_times(tk_read_file("/mnt/sdcard/shift.txt"));
    const std::string second = "[<time>] CMD=0x20 SUBCMD=0x63 (rigtools -> StationTest)\n"
                               "  return_to_pctools: lx=5 ly=128 rx=7 ry=1 (absolute values)\n"
                               "  data_source: vendor_storage\n"
                               "  vendor_storage: lx=-5 ly=-128 rx=7 ry=511\n\n";
    // Guards the substr below, whose start would wrap around if the log were shorter than the
    // expected entry.
    ASSERT_GE(log.size(), second.size());
    // Only the end is compared, leaving out whatever the first query logged.
    EXPECT_EQ(log.substr(log.size() - second.size()), second);
}

// The memory tester's stand-in at /bin/memtester (an overlay over /usr/bin) and a kernel
// command line with the DDR firmware version (a file bound over /proc/cmdline).
TEST_F(InfoCmd, DdrCheckPassesWithTheFirmwareVersionAndAPassingRun)
{
    // The version is the text after "androidboot.fwver=" up to the comma, so "quiet" must not
    // appear in the answer.
    ASSERT_EQ(tk_write_file("/tmp/cmdline", "console=ttyS2 androidboot.fwver=ddr-v2.1,quiet\n"), 0);
    // A file under /proc cannot be replaced by writing to it, so another file is mounted over it.
    // Neither this mount nor the overlay is undone here, so BoardChecks, which expects no memory
    // tester, has to run earlier.
    ASSERT_EQ(mount("/tmp/cmdline", "/proc/cmdline", nullptr, MS_BIND, nullptr), 0);
    for (const char *d : {"/tmp/usr_bin", "/tmp/usr_bin/upper", "/tmp/usr_bin/work"})
        mkdir(d, 0755);
    // The overlay takes new entries in its upper folder and leaves the real /usr/bin unchanged.
    // The upper and work folders must exist and share one file system.
    ASSERT_EQ(mount("overlay", "/usr/bin", "overlay", 0,
                    "lowerdir=/usr/bin,upperdir=/tmp/usr_bin/upper,workdir=/tmp/usr_bin/work"),
              0);
    ASSERT_EQ(symlink("/oem/host-tools/memtester", "/usr/bin/memtester"), 0);
    EXPECT_EQ(ask(0x20), text_reply(0x20, "ddr-v2.1"));
    // The log proves that the tester really ran, with 100K for one pass.
    EXPECT_NE(tk_read_file("/var/log/memtester.log").find("memtester 100K 1\n"), std::string::npos);
    ASSERT_EQ(tk_write_file("/board/.frame/memtester.fail", "fail\n"), 0);
    // The version is still on the command line, but a failing run must suppress it.
    EXPECT_EQ(ask(0x20), text_reply(0x20, ""));
    unlink("/board/.frame/memtester.fail");
}
