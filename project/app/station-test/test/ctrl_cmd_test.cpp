// Control commands on the simulated board: station flags and the factory flag in vendor
// storage, identity strings cut to their items, the backlight node, the optics picture,
// the video mode through the real vq_devctl, the clock through the system-clock port and
// the hwclock stand-in, the replies' bytes, and the factory reset with its reboot.
#include "cmd_test_link.h"
#include "items_fake.h"
#include "stn_cmds.h"
#include "stn_parts.h"
#include "testkit.h"
#include "vendor_storage.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

// Sends control requests straight to ctrl_cmd_dispatch and checks two things for each: the reply
// bytes on the pty and the effect on storage, nodes or globals. One simulated board and daemon
// serve the whole suite, while the link and the fakes are renewed per test. Storage contents
// therefore carry over between tests, and failures are provoked by marker files under
// /board/.frame. The factory reset has to stay last because its reboot ends the board's processes.
#define VENDOR_FAIL "/board/.frame/vendor_storage.fail"
#define SPLIT "/sys/bus/spi/devices/spi0.0/split_enable"
#define BACKLIGHT "/sys/class/backlight/backlight_left/brightness"

class CtrlCmd : public ::testing::Test {
  protected:
    // Static because the suite-level set-up and tear-down run without a fixture object.
    static pid_t sim, daemon;
    test_link_t link;
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(test_board_start(&sim, &daemon));
    }
    static void TearDownTestSuite() { test_board_stop(sim, daemon); }
    void SetUp() override
    {
        ASSERT_TRUE(test_link_open(&link));
        // Clears a marker left by a test that ended early, which would make later storage calls
        // fail.
        unlink(VENDOR_FAIL);
        items_fake = items_fake_t{};
    }
    void TearDown() override
    {
        unlink(VENDOR_FAIL);
        test_link_close(&link);
    }
    // Runs one request and returns the 9-byte control reply as hex.
    std::string run(uint8_t cmd, uint8_t sc, const std::vector<uint8_t> &data)
    {
        // The handler answers on the slave before the master is read. A reply shorter than 9 bytes
        // shows up as a shorter string after the wait runs out.
        info_frame_t f = test_frame(0x01, cmd, sc, data);
        ctrl_cmd_dispatch(link.slave, &f);
        return test_link_read(&link, 9);
    }
    std::string run_text(uint8_t sc, const std::string &text)
    {
        info_frame_t f = test_frame_text(0x21, sc, text);
        ctrl_cmd_dispatch(link.slave, &f);
        return test_link_read(&link, 9);
    }
};
pid_t CtrlCmd::sim = -1;
pid_t CtrlCmd::daemon = -1;

static std::string reply(uint8_t cmd, uint8_t sc, uint8_t flag)
{
    // Layout: FF AA, 03, command, subcommand, length 01, the flag (1 done, 0 refused), AA FF. That
    // makes the 9 bytes that run reads.
    return test_hex(std::string{(char)0xFF, (char)0xAA, 0x03, (char)cmd, (char)sc, 0x01, (char)flag, (char)0xAA,
                                (char)0xFF});
}

static std::string vendor_item(uint16_t id)
{
    char buf[128] = {0};
    if (vendor_read_raw(id, buf, sizeof buf) != 0)
        return "<none>";
    // Returns the whole buffer with its NULs, so callers can check the terminator and must cut the
    // text themselves.
    return std::string(buf, sizeof buf);
}

TEST_F(CtrlCmd, StationFlagsAndTheFactoryFlag)
{
    // Starts from 0 so that the change made by station 0x30 further down can be seen.
    vq_vendor_set_in_factory(0);
    items_fake.bl_running = 1;
    EXPECT_EQ(run(0x21, 0x35, {0x07}), reply(0x21, 0x35, 1));
    uint8_t v = 0;
    ASSERT_EQ(vq_vendor_read_sta_flag(0x35, &v), 0);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(vq_vendor_get_in_factory(), 0) << "only station 0x30 turns the factory flag on";
    // Setting a station flag also stops running item tests; the fakes count the buzzer and LED
    // stops and drop bl_running.
    EXPECT_EQ(items_fake.buzzer_stops, 1);
    EXPECT_EQ(items_fake.led_stops, 1);
    EXPECT_EQ(items_fake.bl_running, 0);

    EXPECT_EQ(run(0x21, 0x30, {}), reply(0x21, 0x30, 1)); // LEN 0 writes 0
    ASSERT_EQ(vq_vendor_read_sta_flag(0x30, &v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(vq_vendor_get_in_factory(), 1);

    EXPECT_EQ(run(0x22, 0x30, {}), reply(0x22, 0x30, 1));
    ASSERT_EQ(vq_vendor_read_sta_flag(0x30, &v), 0);
    // A cleared flag is stored as 2, which keeps it distinct from a written 0.
    EXPECT_EQ(v, 2);
    EXPECT_EQ(vq_vendor_get_in_factory(), 1) << "clearing 0x30 keeps the factory flag";

    std::string before = tk_read_file("/dev/vendor_storage");
    EXPECT_EQ(run(0x22, 0x10, {}), reply(0x22, 0x10, 1));
    // Clearing 0x10 is answered with 1 yet leaves the storage byte for byte the same.
    EXPECT_EQ(tk_read_file("/dev/vendor_storage"), before);

    // With reads and writes failing, both setting and clearing must answer 0.
    tk_write_file(VENDOR_FAIL, "read write");
    EXPECT_EQ(run(0x21, 0x31, {1}), reply(0x21, 0x31, 0));
    EXPECT_EQ(run(0x22, 0x31, {}), reply(0x22, 0x31, 0));
}

TEST_F(CtrlCmd, IdentityStringsAreCutToTheirItems)
{
    const struct {
        uint8_t sc;
        uint16_t item;
        // Text that is too long is cut, not refused: 40 characters sent to 0x10 leave 31 plus the
        // NUL, 20 sent to 0x17 leave 15 plus the NUL.
        std::string text, stored;
    } cases[] = {
        {0x10, 16, std::string(40, 'S'), std::string(31, 'S')},
        {0x17, 27, std::string(20, 'R'), std::string(15, 'R')},
        {0x1B, 19, "2026-09-21", "2026-09-21"},
        {0x0F, 28, "CTEI-1", "CTEI-1"},
        {0x11, 25, "fw 1.0.7", "fw 1.0.7"},
        {0x13, 17, "QM3D", "QM3D"},
        {0x15, 24, "QM3D Glasses", "QM3D Glasses"},
        {0x16, 26, "B-77", "B-77"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(run_text(c.sc, c.text), reply(0x21, c.sc, 1)) << (int)c.sc;
        // Stored with its NUL, nothing after it.
        std::string rec = vendor_item(c.item);
        // Compares one character more than the text so that the terminator is checked too.
        EXPECT_EQ(rec.substr(0, c.stored.size() + 1), c.stored + '\0') << (int)c.sc;
    }
    EXPECT_EQ(run_text(0x10, ""), reply(0x21, 0x10, 0));
    // The refused empty text must leave the serial stored by the first case untouched.
    EXPECT_EQ(vendor_item(16).substr(0, 31), std::string(31, 'S'));
    tk_write_file(VENDOR_FAIL, "write");
    EXPECT_EQ(run_text(0x10, "SN2"), reply(0x21, 0x10, 0));
}

TEST_F(CtrlCmd, BacklightOpticsPictureAndUnsupported)
{
    EXPECT_EQ(run(0x21, 0x14, {200}), reply(0x21, 0x14, 1));
    // The byte is written to the node as decimal text without a newline.
    EXPECT_EQ(tk_read_file(BACKLIGHT), "200");
    EXPECT_EQ(run(0x21, 0x14, {}), reply(0x21, 0x14, 0));
    // Moving the node away tests the missing-node case; it is moved back below because later
    // checks read it.
    ASSERT_EQ(rename(BACKLIGHT, BACKLIGHT ".away"), 0);
    EXPECT_EQ(run(0x21, 0x14, {9}), reply(0x21, 0x14, 0));
    EXPECT_NE(access(BACKLIGHT, F_OK), 0) << "a missing node is not created";
    ASSERT_EQ(rename(BACKLIGHT ".away", BACKLIGHT), 0);

    EXPECT_EQ(run(0x21, 0x59, {2}), reply(0x21, 0x59, 1));
    EXPECT_EQ(g_optics_img_idx, 2);
    for (uint8_t bad : {0, 4}) {
        EXPECT_EQ(run(0x21, 0x59, {bad}), reply(0x21, 0x59, 0));
        // A refused index must not disturb the picture 2 chosen before.
        EXPECT_EQ(g_optics_img_idx, 2);
    }
    for (uint8_t sc : {0x00, 0x12, 0x19, 0x40, 0x5B, 0xFF})
        EXPECT_EQ(run(0x21, sc, {1}), reply(0x21, sc, 0)) << (int)sc;
    EXPECT_EQ(run(0x25, 0x01, {}), reply(0x25, 0x01, 0));

    // TYPE 0x02: the command runs, nothing is sent.
    info_frame_t f = test_frame(0x02, 0x21, 0x14, {123});
    // The descriptor is -1, so the command has to take effect without a usable link, and the drain
    // confirms that the pty stayed quiet.
    ctrl_cmd_dispatch(-1, &f);
    EXPECT_EQ(tk_read_file(BACKLIGHT), "123");
    EXPECT_EQ(test_link_drain(&link), "");
}

TEST_F(CtrlCmd, VideoModeThroughDeviceControl)
{
    g_power_img_req = 0;
    EXPECT_EQ(run(0x21, 0x5C, {1}), reply(0x21, 0x5C, 1));
    // The node is changed by the daemon, a separate process, so the test waits for the value
    // instead of reading it once.
    EXPECT_TRUE(tk_wait_equal(SPLIT, "1"));
    EXPECT_EQ(g_3d_active, 1);
    EXPECT_EQ(g_power_img_req, 1);
    EXPECT_EQ(run(0x21, 0x5C, {2}), reply(0x21, 0x5C, 1)); // any mode but 1 is 2D
    EXPECT_TRUE(tk_wait_equal(SPLIT, "0"));
    EXPECT_EQ(g_3d_active, 0);
    EXPECT_EQ(g_power_img_req, 1);
}

TEST_F(CtrlCmd, ClockTextOrEpochSetsAndReadsBack)
{
    // Builds the four-byte form of the clock request, lowest byte first: 1790000000 is 0x6AB13B80
    // and becomes 80 3B B1 6A.
    auto le32 = [](uint32_t v) { return std::vector<uint8_t>{(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)}; };
    // What rtc.txt must hold after a refused time: zeroed times and flag 0, not the values of the
    // last good setting.
    const std::string unset = "set:    0000-00-00 00:00:00\nread:   0000-00-00 00:00:00\nflag:   0x00\n";

    // Remembers the log's length so that only an hwclock call made by this request counts.
    size_t mark = tk_read_file("/var/log/hwclock.log").size();
    EXPECT_EQ(run_text(0x18, "2026-05-01 12:00:00"), reply(0x21, 0x18, 1));
    std::string rtc = tk_read_file("/userdata/rtc.txt");
    EXPECT_EQ(rtc.substr(0, 28), "set:    2026-05-01 12:00:00\n") << rtc;
    // Compared only up to the hour, since the clock may have moved on between setting and reading
    // back. The 28 characters skipped are the "set:" line with its newline.
    EXPECT_EQ(rtc.substr(28, 22), "read:   2026-05-01 12:") << rtc;
    EXPECT_EQ(rtc.substr(rtc.size() - 13), "flag:   0x01\n");
    EXPECT_NE(tk_read_file("/var/log/hwclock.log").find("hwclock -w --utc", mark), std::string::npos);

    // "2019" read as a little-endian epoch lies in May 2000: refused.
    EXPECT_EQ(run_text(0x18, "2019-05-01 12:00:00"), reply(0x21, 0x18, 0));
    EXPECT_EQ(tk_read_file("/userdata/rtc.txt"), unset);
    EXPECT_EQ(run(0x21, 0x18, le32(1556712000)), reply(0x21, 0x18, 0)); // 2019-05-01
    // Three bytes are neither a four-byte epoch nor a time text.
    EXPECT_EQ(run(0x21, 0x18, {1, 2, 3}), reply(0x21, 0x18, 0));
    EXPECT_EQ(run(0x21, 0x18, le32(1790000000)), reply(0x21, 0x18, 1)); // 2026-09-21
    // Stops at "2026-0" because the local date and hour depend on the time zone.
    EXPECT_EQ(tk_read_file("/userdata/rtc.txt").substr(0, 14), "set:    2026-0");

    // A system clock that cannot be set, or a hardware clock that reads back wrong.
    tk_write_file("/board/.frame/sysclock.fail", "1");
    EXPECT_EQ(run(0x21, 0x18, le32(1790000000)), reply(0x21, 0x18, 0));
    unlink("/board/.frame/sysclock.fail");
}

// Last: the reboot stand-in ends every process of the board but the test itself.
TEST_F(CtrlCmd, FactoryResetClearsUserdataAnswersThenReboots)
{
    // Gives the reset something to delete, so the empty listing below means the folder was really
    // cleared.
    ASSERT_EQ(tk_write_file("/userdata/visor_menu_settings.json", "{}"), 0);
    ASSERT_EQ(storage_init(), 0);
    ASSERT_EQ(station_bit_set(3, 1), 0);
    ASSERT_EQ(vq_vendor_set_in_factory(1), 0);
    // The answer carries subcommand 0x00, not the 0x07 that was sent.
    EXPECT_EQ(run(0x26, 0x07, {}), reply(0x26, 0x00, 1));
    EXPECT_EQ(tk_read_file("/var/log/reboot.log"), "reboot \n");
    std::string left;
    tk_sh("ls -A /userdata", &left);
    EXPECT_EQ(left, "");
    EXPECT_EQ(vq_vendor_get_in_factory(), 0);

    // A user-data folder that cannot be cleared, or a factory flag that cannot be
    // written, is answered 0; the device reboots all the same.
    const struct {
        const char *what;
        bool locked_userdata, flag_fails;
    } failures[] = {{"rm fails", true, false}, {"flag write fails", false, true}};
    for (const auto &c : failures) {
        SCOPED_TRACE(c.what);
        // Has to come before the write failure is switched on, since this write must succeed.
        ASSERT_EQ(vq_vendor_set_in_factory(1), 0);
        if (c.locked_userdata) {
            // A read-only tmpfs inside /userdata holds a file that cannot be removed, which makes
            // the clearing fail even for root.
            ASSERT_EQ(tk_sh("mkdir -p /userdata/locked && mount -t tmpfs tmpfs /userdata/locked && "
                            "echo x >/userdata/locked/kept && mount -o remount,ro /userdata/locked"),
                      0);
        }
        if (c.flag_fails) {
            ASSERT_EQ(tk_write_file("/board/.frame/vendor_storage.fail", "write"), 0);
        }
        // Removes the earlier entry so that the log line checked below comes from this round.
        unlink("/var/log/reboot.log");
        // The answer is kept while the marker and the mount are removed; a mount left behind would
        // make the next case fail for the wrong reason.
        std::string answer = run(0x26, 0x07, {});
        unlink("/board/.frame/vendor_storage.fail");
        tk_sh("umount /userdata/locked 2>/dev/null; rmdir /userdata/locked 2>/dev/null");
        EXPECT_EQ(answer, reply(0x26, 0x00, 0));
        EXPECT_EQ(tk_read_file("/var/log/reboot.log"), "reboot \n");
    }
}
