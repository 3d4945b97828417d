// The automatic test items on the simulated board: flash whitelist, clock, SD card
// round trip and mount rule, power pictures, station bits, identity strings, DDR check
// and the two board soldering checks, with their reply bytes.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "item_kit.h"
#include "items.h"
#include "stn_items.h"
#include "stn_parts.h"
#include "testkit.h"
#include "vendor_storage.h"

namespace {

// Used for details and logs with parts that vary from run to run, where a whole-text comparison
// would not hold.
bool has(const std::string &text, const std::string &needle) { return text.find(needle) != std::string::npos; }

// The byte order of the clock payload, lowest byte first: 0x01020304 becomes 04 03 02 01.
std::vector<uint8_t> le32(uint32_t v) { return {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)}; }

// The blanks around the path make it match as a whole mount point, so /mnt/sdcard2 would not
// count.
bool sd_mounted() { return has(tk_read_file("/proc/mounts"), " /mnt/sdcard "); }

// Both tables run in parallel: row i of want describes items[i], and the registry must return that
// same pointer at index i. The order is not that of the codes, as 0x16 stands between 0x07 and
// 0x08, so a new item needs its row at the same place in both.
TEST(ItemTable, TwentySixItemsInTableOrderWithTheirFlags)
{
    // The registry is the core's; the table order and flags are the items' own.
    const test_item_t *items[] = {&item_flash, &item_backlight, &item_clock, &item_display, &item_sdcard,
                                  &item_power_2d, &item_power_3d, &item_fpv_link, &item_video_link, &item_keys,
                                  &item_led, &item_dp_cast, &item_esp82, &item_head_tracker, &item_buzzer,
                                  &item_diopter_motor, &item_fan, &item_station, &item_sn, &item_fw_info,
                                  &item_hw_version, &item_mic, &item_ddr, &item_esp82_smt, &item_lt9711,
                                  &item_mipi_src};
    // Codes and flags are written as plain numbers, so changing a named constant in the items
    // shows up here as a failure.
    const struct { uint8_t ft; uint32_t flags; const char *en; } want[] = {
        {0x01, 0, "Flash"}, {0x02, 1, "Backlight"}, {0x03, 0, "Clock"}, {0x04, 1, "Display"},
        {0x05, 0, "SD Card"}, {0x06, 8, "Power 2D"}, {0x07, 8, "Power 3D"}, {0x16, 9, "FPV Link"},
        {0x08, 1, "Video Link"}, {0x09, 5, "Keys"}, {0x0A, 1, "LED"}, {0x0B, 9, "DP Cast"},
        {0x0C, 4, "ESP82"}, {0x0D, 0, "Head Tracker"}, {0x0E, 1, "Buzzer"}, {0x0F, 1, "Diopter Motor"},
        {0x10, 1, "Fan"}, {0x11, 0, "Station"}, {0x12, 0, "SN"}, {0x13, 0, "Firmware Info"},
        {0x14, 0, "HW Version"}, {0x15, 4, "Mic"}, {0x17, 4, "DDR"}, {0x18, 0, "ESP82_SMT"},
        {0x19, 0, "LT9711"}, {0x1A, 9, "MIPI Src Link"},
    };
    stn_items_register_all();
    ASSERT_EQ(test_mgr_count(), 26u);
    for (size_t i = 0; i < 26; i++) {
        SCOPED_TRACE(want[i].en);
        EXPECT_EQ(test_mgr_get(i), items[i]);
        EXPECT_EQ(items[i]->sub_cmd, want[i].ft);
        EXPECT_EQ(items[i]->flags, want[i].flags);
        EXPECT_STREQ(items[i]->name_en, want[i].en);
    }
}

TEST(FlashItem, NameCheckedAgainstWhitelist)
{
    // A whitelist entry is trimmed and matches as a substring regardless of case: "w25q" accepts
    // W25Q128JV. No whitelist accepts any name, but one holding just comments accepts none. A
    // mismatch is a verdict with rc 0; a missing or blank name is an error with rc -1.
    const struct {
        const char *name;      // mtd0/name content, nullptr: node missing
        const char *whitelist; // nullptr: no whitelist
        int rc, result;
        const char *msg;
    } cases[] = {
        {"W25Q128JV\n", "# chips\n   w25q  \r\n", 0, PASS, "FLASH 型号 OK"},
        {"W25Q128JV\r\n", nullptr, 0, PASS, "FLASH 型号 OK"},
        {"W25Q128JV\n", "# only comments\n\n   # more\n", 0, FAIL, "型号不匹配"},
        {"GD25Q64\n", "w25q\nmx25\n", 0, FAIL, "型号不匹配"},
        {nullptr, nullptr, -1, FAIL, "无法读取 FLASH 型号"},
        {"\n", nullptr, -1, FAIL, "无法读取 FLASH 型号"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(none)");
        // Name and whitelist are removed before each row, so that nullptr really means a missing
        // file and nothing carries over from the row before.
        unlink("/sys/class/mtd/mtd0/name");
        if (c.name) {
            mkdir("/sys/class/mtd", 0755);
            mkdir("/sys/class/mtd/mtd0", 0755);
            tk_write_file("/sys/class/mtd/mtd0/name", c.name);
        }
        unlink("/factory/flash_whitelist.txt");
        if (c.whitelist)
            tk_write_file("/factory/flash_whitelist.txt", c.whitelist);
        item_run_t r = item_kit_run(item_flash, 3);
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_EQ(r.ctx.result, c.result);
        EXPECT_STREQ(r.ctx.msg, c.msg);
        // The name is sent back on a mismatch too, cut at the first CR or LF. Rows with rc -1 are
        // left out, since one of them has no name to compare.
        if (c.rc == 0) {
            std::string name = c.name;
            name = name.substr(0, name.find_first_of("\r\n"));
            EXPECT_EQ(r.resp(), name); // without NUL
        }
    }
    // The last row left a blank name behind, so this run fails the same way and its detail can be
    // checked.
    EXPECT_TRUE(has(item_kit_run(item_flash, 3).ctx.detail, "检查 /sys/class/mtd/mtd0/name 和 /proc/mtd"));
}

// Op 1 reads the clock, op 2 sets it and op 3 compares it with the payload. The payload and the
// reply to op 1 are four bytes, lowest first; ops 2 and 3 answer with one status byte, where 0 is
// good.
TEST(ClockItem, ReadCheckAndWrite)
{
    item_run_t r = item_kit_run(item_clock, 1);
    ASSERT_EQ(r.ctx.resp_len, 4u);
    // The top byte is cast before the shift, because shifting it as an int could run into the sign
    // bit.
    uint32_t epoch = r.ctx.resp[0] | r.ctx.resp[1] << 8 | r.ctx.resp[2] << 16 | (uint32_t)r.ctx.resp[3] << 24;
    EXPECT_EQ(r.ctx.result, PASS);
    EXPECT_EQ(std::string(r.ctx.detail), "epoch=" + std::to_string(epoch));

    // Run-all, bench menu and screens run op 3 without payload.
    r = item_kit_run(item_clock, 3);
    EXPECT_EQ(r.rc, -1);
    EXPECT_STREQ(r.ctx.msg, "时钟 payload < 4B");
    EXPECT_STREQ(r.ctx.detail, "需要 4B LE epoch");
    // Three bytes are one short of an epoch, so the write is refused as well.
    EXPECT_EQ(item_kit_run(item_clock, 2, {1, 2, 3}).rc, -1);

    uint32_t now = (uint32_t)time(nullptr);
    r = item_kit_run(item_clock, 3, le32(now));
    EXPECT_EQ(r.ctx.result, PASS);
    EXPECT_STREQ(r.ctx.msg, "时钟比对通过");
    EXPECT_EQ(r.resp_bytes(), std::vector<uint8_t>{0x00});
    r = item_kit_run(item_clock, 3, le32(now - 100));
    EXPECT_EQ(r.ctx.result, FAIL);
    EXPECT_STREQ(r.ctx.msg, "时钟偏差过大");
    // The prefix "delta=10" covers 100 to 109, which leaves room for seconds that pass between
    // taking the time and the comparison.
    EXPECT_TRUE(has(r.ctx.detail, "delta=10")) << r.ctx.detail; // 100 s or a little more
    EXPECT_TRUE(has(r.ctx.detail, "tol=5s"));
    EXPECT_EQ(r.resp_bytes(), std::vector<uint8_t>{0x01});

    // The write goes through the system-clock port: the board keeps the time set.
    uint32_t ahead = (uint32_t)time(nullptr) + 1000;
    // The target is 1000 s ahead so that a clock that was really moved cannot be mistaken for one
    // that merely ran on.
    r = item_kit_run(item_clock, 2, le32(ahead));
    EXPECT_EQ(r.rc, 0) << r.log;
    EXPECT_EQ(r.ctx.result, PASS);
    EXPECT_STREQ(r.ctx.msg, "时钟写入 OK");
    EXPECT_EQ(std::string(r.ctx.detail), "epoch <- " + std::to_string(ahead));
    EXPECT_EQ(r.resp_bytes(), std::vector<uint8_t>{0x00});
    // The simulated clock keeps its distance from the real one in this file. If the write comes 2
    // s after ahead was computed, the offset is 998, so it can fall below 1000 but not exceed it.
    long offset = atol(tk_read_file("/board/.frame/sysclock").c_str());
    EXPECT_GE(offset, 900) << "the clock moves 1000 s ahead";
    EXPECT_LE(offset, 1000);

    // While this file exists, setting the clock fails. It is removed right after the run, before
    // the results are checked.
    ASSERT_EQ(tk_write_file("/board/.frame/sysclock.fail", "1"), 0);
    r = item_kit_run(item_clock, 2, le32(ahead));
    unlink("/board/.frame/sysclock.fail");
    EXPECT_EQ(r.rc, -1);
    EXPECT_STREQ(r.ctx.msg, "settimeofday 失败");
    EXPECT_STREQ(r.ctx.detail, "需要 CAP_SYS_TIME / root 运行");
    // Drops the stored offset, so the 1000 s do not carry over into tests that run later.
    unlink("/board/.frame/sysclock");
}

// One card simulator serves the whole suite, while the card state is set anew by each test through
// insert_card() or "sd remove". The tests therefore do not depend on the order they run in.
class SdItem : public ::testing::Test {
  protected:
    static pid_t sim;
    static void SetUpTestSuite()
    {
        sim = tk_start({"sd_sim"}, "/var/log/sd_sim.out");
        ASSERT_GT(sim, 0);
        // A started process may not be listening yet; the socket has to exist before a test sends
        // its first card command.
        ASSERT_TRUE(tk_wait_path("/board/.frame/sd.sock"));
    }
    static void TearDownTestSuite() { tk_stop(sim); }
    // A fresh card, not mounted.
    static void insert_card()
    {
        // The old card is unmounted before it is removed, so that no stale mount is left on the
        // mount point. An error from umount is ignored, since usually nothing is mounted.
        tk_sh("umount /mnt/sdcard 2>/dev/null");
        tk_board("sd remove");
        std::string reply = tk_board("sd insert");
        // rfind with position 0 can match at the very start and nowhere else, which makes it a
        // "starts with" test.
        ASSERT_EQ(reply.rfind("OK", 0), 0u) << reply;
    }
    // Counts the item's test files through the mount point, so the card must be mounted when this
    // is called; grep -c prints 0 when there are none.
    static int files_left()
    {
        std::string out;
        tk_sh("ls /mnt/sdcard | grep -c stn_test_", &out);
        return atoi(out.c_str());
    }
};
pid_t SdItem::sim = -1;

TEST_F(SdItem, MountsAnUnmountedCardAndUnmountsItAgain)
{
    insert_card();
    // A card that was already mounted would send the item down its other branch, so the test stops
    // here in that case.
    ASSERT_FALSE(sd_mounted());
    item_run_t r = item_kit_run(item_sdcard, 3);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.ctx.result, PASS) << r.log;
    EXPECT_STREQ(r.ctx.msg, "SD 读写 OK");
    EXPECT_TRUE(has(r.ctx.detail, "rw OK (512KB), total=")) << r.ctx.detail;
    // The item notes whether the card was mounted before it started, and that decides whether it
    // unmounts at the end: 0 here, so the mount point must be free again.
    EXPECT_TRUE(has(r.log, "[STN][I] sd: pre_mounted=0"));
    EXPECT_FALSE(sd_mounted());
}

TEST_F(SdItem, LeavesACardMountedBeforeMountedAndRemovesItsFile)
{
    insert_card();
    ASSERT_EQ(tk_sh("mount /dev/mmcblk1p1 /mnt/sdcard"), 0);
    item_run_t r = item_kit_run(item_sdcard, 3);
    EXPECT_EQ(r.ctx.result, PASS) << r.log;
    EXPECT_TRUE(has(r.log, "[STN][I] sd: pre_mounted=1"));
    EXPECT_TRUE(sd_mounted());
    // Counted while the card is still mounted; the file written for the round trip must not stay
    // on a card that was in use before.
    EXPECT_EQ(files_left(), 0);
    tk_sh("umount /mnt/sdcard");
}

TEST_F(SdItem, NoCardFails)
{
    tk_board("sd remove");
    item_run_t r = item_kit_run(item_sdcard, 3);
    // A missing card is a verdict, not an execution error: rc stays 0 and just the result is FAIL.
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.ctx.result, FAIL);
    EXPECT_STREQ(r.ctx.msg, "未检测到 SD 卡");
    EXPECT_STREQ(r.ctx.detail, "请插入 SD3.0 卡后重试");
}

TEST_F(SdItem, AFailingMountFails)
{
    insert_card();
    // Armed after the card is inserted, so that the item finds a card and fails at the mount. It
    // is cleared directly after the run to keep later mounts working.
    ASSERT_EQ(tk_board("sd fail mount '*' EIO").rfind("OK", 0), 0u);
    item_run_t r = item_kit_run(item_sdcard, 3);
    tk_board("sd fail clear");
    EXPECT_EQ(r.ctx.result, FAIL);
    EXPECT_STREQ(r.ctx.msg, "mount 失败");
    EXPECT_FALSE(sd_mounted());
}

TEST(PowerItems, SetModeFlagsAndPictureEvenWithoutDeviceControl)
{
    // No vq_devctl on this board: the mode request fails and the item goes on.
    item_run_t r = item_kit_run(item_power_3d, 3);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.ctx.result, PASS);
    EXPECT_STREQ(r.ctx.msg, "3D 模式展示完成");
    EXPECT_TRUE(has(r.log, "[STN][W] devctl_set_3d_mode(1) failed — continue"));
    EXPECT_EQ(g_3d_active, 1);
    EXPECT_EQ(g_power_img_req, 1);
    // Reset by hand, so that the 1 expected after the 2D run comes from that run and not from the
    // 3D one.
    g_power_img_req = 0;
    r = item_kit_run(item_power_2d, 3);
    EXPECT_STREQ(r.ctx.msg, "2D 模式展示完成");
    EXPECT_STREQ(r.ctx.detail, "SOC 桌面图已展示，等待功耗测量");
    EXPECT_EQ(g_3d_active, 0);
    EXPECT_EQ(g_power_img_req, 1);
}

TEST(StationItem, WritesReadsAndChecksBits)
{
    // The table relies on starting with no bit set.
    item_kit_station_bits = 0;
    // The rows form one sequence: each works on the bits left by the row before, so they cannot be
    // reordered. Writing takes the bit number and an optional value, where any non-zero value such
    // as 9 sets the bit. Bit 31 is the last valid one; number 32 and an empty payload are refused
    // and leave the bits as they were.
    const struct {
        uint8_t op;
        std::vector<uint8_t> payload;
        int rc, result;
        std::vector<uint8_t> resp;
        uint32_t bits_after;
    } cases[] = {
        {1, {7}, 0, PASS, {0x00, 0x00}, 0},              // never written: read answers 00 00
        {3, {7}, 0, FAIL, {0x01, 0x00}, 0},              // and its check fails
        {2, {5}, 0, PASS, {0x00}, 1u << 5},              // one byte: set
        {3, {5}, 0, PASS, {0x00, 0x01}, 1u << 5},
        {2, {5, 0}, 0, PASS, {0x00}, 0},                 // second byte 0: clear
        {2, {31, 9}, 0, PASS, {0x00}, 1u << 31},
        {2, {}, -1, FAIL, {}, 1u << 31},
        {1, {32}, -1, FAIL, {}, 1u << 31},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "op " << (int)c.op << " len " << c.payload.size());
        item_run_t r = item_kit_run(item_station, c.op, c.payload);
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_EQ(r.ctx.result, c.result);
        EXPECT_EQ(r.resp_bytes(), c.resp);
        EXPECT_EQ(item_kit_station_bits, c.bits_after);
    }
    // Makes the storage of the bits fail for a single run; it is reset before the checks.
    item_kit_station_fail = 1;
    item_run_t r = item_kit_run(item_station, 2, {3});
    item_kit_station_fail = 0;
    EXPECT_EQ(r.rc, -1);
    EXPECT_STREQ(r.ctx.msg, "写入过站位失败");
}

TEST(SnItem, WriteKeeps31AndCheckJudgesTheNumber)
{
    std::string sn32(32, 'A');
    // A different last character shows which one is dropped: 32 characters are accepted, 31 are
    // stored and the Z is gone.
    sn32[31] = 'Z';
    item_run_t r = item_kit_run_text(item_sn, 2, sn32);
    ASSERT_EQ(r.rc, 0) << r.log;
    EXPECT_EQ(r.resp_bytes(), std::vector<uint8_t>{0x00});
    char stored[40] = "";
    // Read past the item, straight from vendor storage. The buffer holds more than 32 characters,
    // so a short result comes from the write and not from this read.
    vq_vendor_read_device_sn(stored, sizeof stored);
    EXPECT_EQ(std::string(stored), sn32.substr(0, 31));

    r = item_kit_run(item_sn, 1);
    EXPECT_EQ(r.resp(), sn32.substr(0, 31)); // the number only
    EXPECT_STREQ(r.ctx.msg, "SN 读取 OK");

    // Six characters are the least that passes: ABCDE fails and ABCDEF passes. SN000000000 is long
    // enough but still fails.
    const struct { const char *sn; int result; uint8_t status; } checks[] = {
        {"GG2024000123", PASS, 0x00}, {"SN000000000", FAIL, 0x01}, {"ABCDE", FAIL, 0x01}, {"ABCDEF", PASS, 0x00}};
    for (const auto &c : checks) {
        SCOPED_TRACE(c.sn);
        ASSERT_EQ(vq_vendor_write_device_sn(c.sn), 0);
        r = item_kit_run(item_sn, 3);
        EXPECT_EQ(r.ctx.result, c.result);
        // The reply is the status byte followed by the number, also on FAIL. The byte is added as
        // a string of length 1 because a 0 in a literal would end it.
        EXPECT_EQ(r.resp(), std::string(1, (char)c.status) + c.sn);
    }
    EXPECT_EQ(item_kit_run(item_sn, 2).rc, -1);
    // 33 characters are refused outright, whereas 32 are cut to 31.
    EXPECT_STREQ(item_kit_run_text(item_sn, 2, std::string(33, 'x')).ctx.msg, "SN 长度非法");

    // The word in this file selects the storage operation that fails: "write" here, "read" in the
    // version test further down.
    tk_write_file("/board/.frame/vendor_storage.fail", "write\n");
    r = item_kit_run_text(item_sn, 2, "GG1");
    unlink("/board/.frame/vendor_storage.fail");
    EXPECT_EQ(r.rc, -1);
    EXPECT_STREQ(r.ctx.msg, "SN 写入失败");
}

TEST(HwVersionItem, WriteKeeps15AndCheckUsesTheWhitelistExactly)
{
    // The detail repeats the 19 characters as sent, but storage keeps 15, so the next read gives
    // HW-REV-01234567.
    item_run_t r = item_kit_run_text(item_hw_version, 2, "HW-REV-0123456789AB"); // 19 characters
    ASSERT_EQ(r.rc, 0);
    EXPECT_STREQ(r.ctx.detail, "hw_id <- HW-REV-0123456789AB");
    r = item_kit_run(item_hw_version, 1);
    EXPECT_EQ(r.resp(), "HW-REV-01234567");
    EXPECT_STREQ(r.ctx.msg, "硬件版本读取 OK");

    unlink("/factory/hw_whitelist.txt");
    r = item_kit_run(item_hw_version, 3);
    EXPECT_EQ(r.ctx.result, PASS); // no whitelist: any non-empty version
    EXPECT_EQ(r.resp(), std::string(1, (char)0) + "HW-REV-01234567");
    // The first entry differs just in case and the second is a prefix of the version; the flash
    // whitelist would accept both, this one accepts neither.
    tk_write_file("/factory/hw_whitelist.txt", "# boards\n  hw-rev-01234567\nHW-REV-0123\n");
    r = item_kit_run(item_hw_version, 3);
    EXPECT_EQ(r.ctx.result, FAIL); // case counts, no substring
    EXPECT_STREQ(r.ctx.msg, "硬件版本未适配");
    EXPECT_EQ(r.ctx.resp[0], 0x01);
    // Blanks, tabs and the line end around an entry are still trimmed before the exact comparison.
    tk_write_file("/factory/hw_whitelist.txt", "\tHW-REV-01234567 \r\n");
    EXPECT_EQ(item_kit_run(item_hw_version, 3).ctx.result, PASS);
    unlink("/factory/hw_whitelist.txt");

    EXPECT_EQ(item_kit_run(item_hw_version, 2).rc, -1);
    EXPECT_STREQ(item_kit_run(item_hw_version, 2).ctx.msg, "hw_id 长度非法");
}

TEST(FwInfoItem, WriteReadAndCheck)
{
    // Lines may end in CR LF or LF. Of the four, fw and region are stored, foo is skipped with a
    // warning and the line without "=" is skipped too, hence "wrote 2 field(s)".
    item_run_t r = item_kit_run_text(item_fw_info, 2, "fw=1.2\r\nfoo=1\nnoequals\nregion=EU");
    EXPECT_EQ(r.rc, 0);
    EXPECT_STREQ(r.ctx.detail, "wrote 2 field(s)");
    EXPECT_TRUE(has(r.log, "[STN][W] firmware WRITE: ignoring key 'foo' (use SN/factory for product info)"));
    // With no known key nothing is written, and that is an error, not an empty success.
    r = item_kit_run_text(item_fw_info, 2, "foo=1");
    EXPECT_EQ(r.rc, -1);
    EXPECT_STREQ(r.ctx.msg, "未写入任何字段");
    EXPECT_STREQ(item_kit_run(item_fw_info, 2).ctx.msg, "WRITE payload 为空");

    // Name and model are set directly in vendor storage, so the reply below mixes them with the
    // two fields written through the item.
    ASSERT_EQ(vq_vendor_write_product_name("QM3D Glasses"), 0);
    ASSERT_EQ(vq_vendor_write_product_model("QM3D"), 0);
    r = item_kit_run(item_fw_info, 1);
    EXPECT_EQ(r.resp(), "name=QM3D Glasses\nmodel=QM3D\nstage=\nfw=1.2\nregion=EU\n");
    EXPECT_STREQ(r.ctx.detail, "name=QM3D Glasses model=QM3D stage= fw=1.2 region=EU");

    // This passes although stage is empty, so stage is not a required field; clearing the region
    // below makes the same check fail.
    r = item_kit_run(item_fw_info, 3);
    EXPECT_EQ(r.ctx.result, PASS);
    EXPECT_EQ(r.resp_bytes(), std::vector<uint8_t>{0x00});
    ASSERT_EQ(vq_vendor_write_region(""), 0);
    r = item_kit_run(item_fw_info, 3);
    EXPECT_EQ(r.ctx.result, FAIL);
    EXPECT_STREQ(r.ctx.msg, "字段缺失");
    EXPECT_STREQ(r.ctx.detail, "name='QM3D Glasses' model='QM3D' stage='' fw='1.2' region=''");
    EXPECT_EQ(r.resp_bytes(), std::vector<uint8_t>{0x01});
}

// The suite puts a simulated memtester and its own kernel command line in place once. A test that
// changes /proc/cmdline has to put it back for the others, while the memtester switch is cleared
// after each test.
class DdrItem : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(item_kit_usr_bin("memtester", "/oem/host-tools/memtester"), 0);
        ASSERT_EQ(item_kit_proc_file("/proc/cmdline", "console=ttyFIQ0 androidboot.fwver=ddr-v1.08 ,bl-2.0 rw\n"), 0);
    }
    // Done here and not in the test body, so that the failure is switched off even when an ASSERT
    // ends the test early.
    void TearDown() override { unlink("/board/.frame/memtester.fail"); }
};

TEST_F(DdrItem, SizeLimitAndFirmwareVersion)
{
    // The two rows stand on either side of the limit: 900000 kB is the smallest size that passes.
    const struct { const char *kb; int rc; const char *msg; } cases[] = {
        {"899999", -1, "DDR: 容量不达标"},
        {"900000", 0, "DDR 检测通过"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kb);
        // MemTotal is deliberately not the first line, so the reader has to look for its key.
        ASSERT_EQ(item_kit_proc_file("/proc/meminfo", std::string("MemFree: 1 kB\nMemTotal:       ") + c.kb + " kB\n"), 0);
        item_run_t r = item_kit_run(item_ddr, 3);
        EXPECT_EQ(r.rc, c.rc) << r.log;
        EXPECT_STREQ(r.ctx.msg, c.msg);
    }
    // Runs on the 900000 kB left by the last row: 900000 / 1024 = 878.9, shown as 878MB.
    item_run_t r = item_kit_run(item_ddr, 3);
    EXPECT_EQ(r.resp(), "ddr-v1.08"); // up to the comma, trailing blank removed
    EXPECT_STREQ(r.ctx.detail, "chip=LPDDR4X_SIM, bw=32bit, fw=ddr-v1.08, cap=878MB, memtester=PASS");
    EXPECT_TRUE(has(r.log, "[STN][I] DDR: running [/bin/memtester 1M 1 2>&1]"));
    EXPECT_TRUE(has(r.log, "[STN][I] DDR memtester: Status: PASS"));
    EXPECT_TRUE(has(tk_read_file("/var/log/memtester.log"), "memtester 1M 1"));
}

TEST_F(DdrItem, MemtesterFailureAndMissingFirmwareVersion)
{
    // Far above the size limit, so that the memory test is what fails.
    ASSERT_EQ(item_kit_proc_file("/proc/meminfo", "MemTotal: 2000000 kB\n"), 0);
    tk_write_file("/board/.frame/memtester.fail", "fail\n");
    item_run_t r = item_kit_run(item_ddr, 3);
    EXPECT_EQ(r.rc, -1);
    EXPECT_STREQ(r.ctx.msg, "DDR: memtester FAIL");
    EXPECT_EQ(r.ctx.resp_len, 0u);

    // The memtester failure is still switched on here, yet the message is about the version: a
    // missing version is reported ahead of the memory test.
    ASSERT_EQ(item_kit_proc_file("/proc/cmdline", "console=ttyFIQ0 rw\n"), 0);
    r = item_kit_run(item_ddr, 3);
    EXPECT_STREQ(r.ctx.msg, "DDR: 无法解析 ddr fw ver");
    ASSERT_EQ(item_kit_proc_file("/proc/cmdline", "console=ttyFIQ0 androidboot.fwver=ddr-v1.08 ,bl-2.0 rw\n"), 0);
}

// The item looks at chip_en, led_mode and the stored version. Each step spoils one of them and
// keeps the others usable, so the message names the intended cause.
TEST(Esp82SmtItem, PinsAndFirmwareVersion)
{
    tk_write_file("/sys/class/misc/esp8285_ctrl/chip_en", "1\n");
    tk_write_file("/sys/class/misc/esp8285_ctrl/led_mode", "0\n");
    item_run_t r = item_kit_run(item_esp82_smt, 3);
    EXPECT_EQ(r.rc, -1);
    EXPECT_STREQ(r.ctx.msg, "ESP82: 串口通信异常 (led_mode=0)");
    EXPECT_STREQ(r.ctx.detail, "led_mode=0 (expected != 0)");

    tk_write_file("/sys/class/misc/esp8285_ctrl/led_mode", "3\n");
    ASSERT_EQ(vq_vendor_write_esp82_ver("1.4.2"), 0);
    r = item_kit_run(item_esp82_smt, 3);
    EXPECT_EQ(r.rc, 0) << r.log;
    EXPECT_EQ(r.resp(), "1.4.2");
    EXPECT_STREQ(r.ctx.detail, "chip_en=1, led_mode=3, fw=1.4.2");

    tk_write_file("/sys/class/misc/esp8285_ctrl/chip_en", "0\n");
    r = item_kit_run(item_esp82_smt, 3);
    EXPECT_STREQ(r.ctx.msg, "ESP82: chip_en != 1 或读取失败");
    // Puts the pin back to 1, as a 0 left here would fail later runs of the item.
    tk_write_file("/sys/class/misc/esp8285_ctrl/chip_en", "1\n");
}

TEST(Esp82SmtItem, AnUnreadableOrBlankVersionFails)
{
    // vstore_cli prints "ESP8285 fw ver: read failed" when item 29 cannot be read and
    // "(empty/blank)" between the quotes when it is empty: neither is a version.
    tk_write_file("/sys/class/misc/esp8285_ctrl/chip_en", "1\n");
    // Both pins are good in this test, so the version is the one thing that can fail.
    tk_write_file("/sys/class/misc/esp8285_ctrl/led_mode", "3\n");
    const struct {
        const char *stored; // nullptr: the read fails
    } cases[] = {{nullptr}, {""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored ? "empty" : "read failed");
        if (c.stored)
            ASSERT_EQ(vq_vendor_write_esp82_ver(c.stored), 0);
        else
            ASSERT_EQ(tk_write_file("/board/.frame/vendor_storage.fail", "read"), 0);
        item_run_t r = item_kit_run(item_esp82_smt, 3);
        // Removed before the next row, which has to write an empty version to the same storage.
        unlink("/board/.frame/vendor_storage.fail");
        EXPECT_EQ(r.rc, -1) << r.log;
        EXPECT_EQ(r.ctx.result, FAIL);
        EXPECT_STREQ(r.ctx.msg, "ESP82: 无法读取固件版本");
        EXPECT_STREQ(r.ctx.detail, "检查 vstore_cli / vendor ID 29");
        // A failed run sends no bytes, so the text of the failed read cannot reach the reply as if
        // it were a version.
        EXPECT_EQ(r.ctx.resp_len, 0u);
    }
}

TEST(Lt9711Item, ChipIdFromTheKernelLogLastLineWins)
{
    // Without a kernel log there is no id to find; the I2C device is still present, so the message
    // is about the chip id.
    unlink("/var/log/kmsg");
    item_run_t r = item_kit_run(item_lt9711, 3);
    EXPECT_EQ(r.rc, -1);
    EXPECT_STREQ(r.ctx.msg, "LT9711: 无法读取 chip id");

    // The middle line belongs to another device and is ignored. Of the two bridge lines the later
    // one counts, so the reply is A2b3, with its case kept and without the 0x that the detail
    // shows.
    tk_write_file("/var/log/kmsg", "[    1.0] lt9711 5-0041: chip id:0x1611\n"
                                         "[    1.1] other: chip id: 0x99\n"
                                         "[    2.0] lt9711 5-0041: probe chip id: 0xA2b3\n");
    r = item_kit_run(item_lt9711, 3);
    EXPECT_EQ(r.rc, 0) << r.log;
    EXPECT_EQ(r.resp(), "A2b3");
    EXPECT_STREQ(r.ctx.detail, "I2C=5-0041, chip_id=0xA2b3");

    // The log still holds a good id, so this failure comes from the missing device directory
    // alone. It is created again below for later runs.
    rmdir("/sys/bus/i2c/devices/5-0041");
    r = item_kit_run(item_lt9711, 3);
    EXPECT_STREQ(r.ctx.msg, "LT9711: I2C 设备不存在");
    mkdir("/sys/bus/i2c/devices/5-0041", 0755);
}

} // namespace
