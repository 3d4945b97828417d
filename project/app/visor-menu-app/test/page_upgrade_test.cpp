// Firmware upgrade page on the board: the archive search by model and release number,
// the 600 ms check and the views, staging as update_ota.tar, the boot message's bytes in
// the misc partition (block device, and MTD through the seam), the 2000 ms reboot through
// the board's stand-in, and the failure paths that keep the page in its found state.
// The card is the board's /mnt/sdcard folder itself: the reboot stand-in ends every
// process of the board but this test, so no card peer runs here.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fw_info.h"
#include "lv_test.h"
#include "nav.h"
#include "page_upgrade.h"
#include "pages.h"
#include "page_bench.h"
#include "testkit.h"

#define MISC "/dev/block/by-name/misc"
#define REBOOT_LOG "/var/log/reboot.log"
#define VERSION_FILE "/tmp/p5_version.txt"
#define MODEL_FILE "/tmp/p5_model.txt"
#define STAMPED_NEW "M_OTA_RV010300_M000001_F000001.tar"

// The boot message as the bootloader reads it, written out by hand.
static std::string expected_bcb()
{
    std::string b(1088, '\0');
    b.replace(0, 13, "boot-recovery");
    b.replace(64, 21, "recovery\n--sd_update\n");
    return b;
}

static void set_firmware(const char *version, const char *model)
{
    tk_write_file(VERSION_FILE, version);
    tk_write_file(MODEL_FILE, model);
    const char *versions[] = {VERSION_FILE, nullptr}, *models[] = {MODEL_FILE, nullptr};
    testing::internal::CaptureStdout();
    fwinfo_load(versions, models);
    testing::internal::GetCapturedStdout();
}

static std::string read_at(const char *path, off_t at, size_t n)
{
    std::string s(n, '\0');
    int fd = open(path, O_RDONLY);
    ssize_t got = fd >= 0 ? pread(fd, &s[0], n, at) : -1;
    if (fd >= 0)
        close(fd);
    return got == (ssize_t)n ? s : "";
}

static void write_at(const char *path, off_t at, const std::string &bytes)
{
    int fd = open(path, O_WRONLY);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), at), (ssize_t)bytes.size());
    close(fd);
}

static bool shown(const char *text) { return lv_test_find_by_text(page_bench_container(), text) != nullptr; }

class PageUpgrade : public ::testing::Test {
protected:
    void SetUp() override
    {
        page_bench_screen_start();
        tk_sh("rm -rf /mnt/sdcard/* " REBOOT_LOG);
        set_firmware("VERSION=v1.2.3\n", "M\n");
        write_at(MISC, 16380, std::string(1100, '\0')); // an earlier test's message
    }
    void TearDown() override
    {
        page_bench_screen_stop();
        tk_sh("rm -rf /mnt/sdcard/*");
    }
    // Opens the page and runs the check; the page's log so far.
    std::string open_and_check()
    {
        page_bench_open(page_upgrade_get());
        EXPECT_TRUE(shown("Checking..."));
        page_bench_run(595);
        EXPECT_TRUE(shown("Checking..."));
        page_bench_keys("EX"); // ignored while checking
        EXPECT_TRUE(page_bench_page_open());
        page_bench_run(5);
        EXPECT_FALSE(shown("Checking..."));
        return page_bench_log();
    }
    // ENTER with its standard-error lines.
    std::string enter()
    {
        testing::internal::CaptureStderr();
        page_bench_keys("E");
        return testing::internal::GetCapturedStderr();
    }
};

TEST(UpgradeArchiveName, StampedNamesOfTheModelOnly)
{
    struct {
        const char *name, *model;
        int32_t rv;
    } cases[] = {
        {"M_OTA_RV010203_M000001_F000001.tar", "M", 10203},
        {"M_OTA_RV000000_M999999_F123456.tar", "M", 0},
        {"GX2_OTA_RV020001_M000001_F000001.tar", "GX2", 20001},
        {"M_OTA_RV010203_M000001_F000001.TAR", "M", -1}, // the extension is case-sensitive
        {"M_OTA_RV01020_M000001_F000001.tar", "M", -1},  // five RV digits
        {"M_OTA_RV0102030_M000001_F000001.tar", "M", -1},
        {"M_OTA_RV010203_M00000x_F000001.tar", "M", -1},
        {"M_OTA_RV010203_M000001_F000001.tar.bak", "M", -1},
        {"M_OTA_RV010203_M000001_F000001.tar", "", -1}, // no model, no stamped archive
        {"MX_OTA_RV010203_M000001_F000001.tar", "M", -1}, // another model's archive
        {"X_OTA_RV010203_M000001_F000001.tar", "M", -1},
        {"update_ota.tar", "M", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(upgrade_archive_rv(c.name, c.model), c.rv) << c.name << " model " << c.model;
}

// Newer, equal and older archives are all offered (the highest wins); other models' are
// not; the unstamped archive is the fall-back. ESC in either state closes the page after
// the one-shot check timer has gone.
TEST_F(PageUpgrade, TheCheckOffersTheHighestArchiveOfTheModel)
{
    struct {
        const char *model;
        std::vector<const char *> files;
        const char *line; // third text of the view
        const char *log;
    } cases[] = {
        {"M",
         {"M_OTA_RV010203_M000001_F000001.tar", STAMPED_NEW, "M_OTA_RV010100_M000001_F000001.tar"},
         "New firmware detected V1.03.00",
         "[UPGRADE] match on SD: " STAMPED_NEW " (rv=010300 -> V1.03.00)\n"},
        {"M", {"M_OTA_RV010203_M000001_F000001.tar"}, "New firmware detected V1.02.03", "(rv=010203 -> V1.02.03)"},
        {"M", {"M_OTA_RV000905_M000001_F000001.tar", "update_ota.tar"}, "New firmware detected V0.09.05", "rv=000905"},
        {"M",
         {"X_OTA_RV020000_M000001_F000001.tar", "MX_OTA_RV020000_M000001_F000001.tar",
          "M_OTA_RV020000_M000001_F000001.TAR", "M_OTA_RV02000_M000001_F000001.tar"},
         "Already up to date", ""},
        {"M", {"update_ota.tar"}, "New firmware detected ?", "[UPGRADE] legacy unstamped /mnt/sdcard/update_ota.tar present\n"},
        {"", {STAMPED_NEW, "update_ota.tar"}, "New firmware detected ?", "legacy unstamped"},
        {"", {STAMPED_NEW}, "Already up to date", ""},
        {"M", {}, "Already up to date", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("model '") + c.model + "' first file " + (c.files.empty() ? "-" : c.files[0]));
        tk_sh("rm -rf /mnt/sdcard/*");
        for (const char *f : c.files)
            ASSERT_EQ(tk_write_file(std::string("/mnt/sdcard/") + f, "tar"), 0);
        set_firmware("VERSION=v1.2.3\n", c.model);
        std::string log = open_and_check();
        EXPECT_NE(log.find(std::string("[UPGRADE] fw_version=V1.02.03 code=10203 model=\"") + c.model + "\"\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
        EXPECT_TRUE(shown("Version\xEF\xBC\x9AV1.02.03"));
        EXPECT_TRUE(shown(c.line)) << lv_test_dump_tree(page_bench_container());
        bool found = c.line[0] == 'N';
        EXPECT_EQ(shown("OK") && shown("Cancel"), found);
        if (found) {
            EXPECT_TRUE(page_bench_row_selected(page_bench_row("OK")));
        }
        page_bench_keys("X");
        EXPECT_FALSE(page_bench_page_open());
        page_bench_container_clean();
    }
}

TEST_F(PageUpgrade, NoCardFolderIsUpToDate)
{
    ASSERT_EQ(rename("/mnt/sdcard", "/mnt/sdcard.away"), 0);
    std::string log = open_and_check();
    rename("/mnt/sdcard.away", "/mnt/sdcard");
    EXPECT_NE(log.find("[UPGRADE] opendir(/mnt/sdcard) failed: No such file or directory\n"), std::string::npos) << log;
    EXPECT_TRUE(shown("Already up to date"));
    page_bench_keys("EUD"); // nothing to choose
    EXPECT_EQ(page_bench_log(), "");
    EXPECT_TRUE(page_bench_page_open());
}

TEST_F(PageUpgrade, KeysMoveBetweenCancelAndOkAndCancelLeavesTheArchive)
{
    ASSERT_EQ(tk_write_file("/mnt/sdcard/" STAMPED_NEW, "tar"), 0);
    open_and_check();
    page_bench_keys("DUUD");
    EXPECT_EQ(page_bench_log(), "[NAV] upgrade: select[1]\n[NAV] upgrade: select[2]\n");
    page_bench_keys("U");
    EXPECT_TRUE(page_bench_row_selected(page_bench_row("Cancel")));
    EXPECT_FALSE(page_bench_row_selected(page_bench_row("OK")));
    page_bench_keys("E");
    EXPECT_NE(page_bench_log().find("[NAV] upgrade: ENTER -> cancel"), std::string::npos);
    EXPECT_FALSE(page_bench_page_open());
    EXPECT_EQ(tk_read_file("/mnt/sdcard/" STAMPED_NEW), "tar");
    EXPECT_TRUE(read_at(MISC, 16384, 1088) == std::string(1088, '\0'));
}

TEST_F(PageUpgrade, OkMovesTheArchiveWritesTheBootMessageAndRebootsAfterTwoSeconds)
{
    ASSERT_EQ(tk_write_file("/mnt/sdcard/" STAMPED_NEW, "archive bytes"), 0);
    // Neighbours of the message that must survive.
    write_at(MISC, 16380, "ABCD");
    write_at(MISC, 16384 + 1088, "EFGH");
    open_and_check();
    std::string err = enter();
    EXPECT_EQ(err, "");
    std::string log = page_bench_log();
    EXPECT_NE(log.find("[NAV] upgrade: ENTER -> start upgrade\n[UPGRADE] renamed /mnt/sdcard/" STAMPED_NEW
                       " -> /mnt/sdcard/update_ota.tar\n[UPGRADE] BCB written via block device\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(tk_read_file("/mnt/sdcard/update_ota.tar"), "archive bytes");
    EXPECT_NE(access("/mnt/sdcard/" STAMPED_NEW, F_OK), 0);
    EXPECT_TRUE(read_at(MISC, 16384, 1088) == expected_bcb());
    EXPECT_EQ(read_at(MISC, 16380, 4), "ABCD");
    EXPECT_EQ(read_at(MISC, 16384 + 1088, 4), "EFGH");
    EXPECT_TRUE(read_at(MISC, 0, 16380) == std::string(16380, '\0'));

    EXPECT_TRUE(shown("Do not power off during upgrade"));
    EXPECT_FALSE(shown("OK"));
    page_bench_keys("XUE"); // ignored while the reboot is pending
    EXPECT_TRUE(page_bench_page_open());
    page_bench_run(1995);
    EXPECT_NE(access(REBOOT_LOG, F_OK), 0);
    page_bench_run(5);
    EXPECT_TRUE(tk_wait_equal(REBOOT_LOG, "reboot \n"));
    // TearDown closes the page: the fired one-shot timer must not be deleted again.
}

// A failed preparation writes its reason and the abort line to standard error and keeps
// the page on its choice; an archive already moved stays as update_ota.tar and is found
// as such next time.
TEST_F(PageUpgrade, FailedPreparationStaysOnTheChoice)
{
    ASSERT_EQ(tk_write_file("/mnt/sdcard/" STAMPED_NEW, "archive bytes"), 0);
    ASSERT_EQ(rename(MISC, MISC ".away"), 0);
    open_and_check();
    std::string err = enter();
    rename(MISC ".away", MISC);
    EXPECT_EQ(err, "page_upgrade: open " MISC " failed: No such file or directory\n"
                   "[UPGRADE] preparation failed, aborting\n");
    EXPECT_TRUE(shown("New firmware detected V1.03.00"));
    EXPECT_TRUE(page_bench_row_selected(page_bench_row("OK")));
    EXPECT_EQ(tk_read_file("/mnt/sdcard/update_ota.tar"), "archive bytes");
    page_bench_run(3000);
    EXPECT_NE(access(REBOOT_LOG, F_OK), 0);
    page_bench_keys("X");
    EXPECT_FALSE(page_bench_page_open());
    page_bench_container_clean();

    open_and_check();
    EXPECT_TRUE(shown("New firmware detected ?"));
    err = enter();
    EXPECT_EQ(err, "");
    EXPECT_TRUE(read_at(MISC, 16384, 1088) == expected_bcb());
    EXPECT_EQ(tk_read_file("/mnt/sdcard/update_ota.tar"), "archive bytes");
    EXPECT_TRUE(shown("Do not power off during upgrade"));
}

// A folder carrying a newer archive's name is not an archive: the real one is offered and
// staged over the old update_ota.tar. Staging a folder by that name (the card changed
// after the check) is refused and leaves update_ota.tar as it was.
TEST_F(PageUpgrade, OnlyARegularFileIsAnArchive)
{
    ASSERT_EQ(tk_sh("mkdir -p /mnt/sdcard/" STAMPED_NEW "/x"), 0);
    ASSERT_EQ(tk_write_file("/mnt/sdcard/M_OTA_RV010203_M000001_F000001.tar", "real archive"), 0);
    ASSERT_EQ(tk_write_file("/mnt/sdcard/update_ota.tar", "older archive"), 0);
    std::string log = open_and_check();
    EXPECT_NE(log.find("[UPGRADE] match on SD: M_OTA_RV010203_M000001_F000001.tar (rv=010203 -> V1.02.03)\n"),
              std::string::npos)
        << log;
    EXPECT_TRUE(shown("New firmware detected V1.02.03"));
    EXPECT_EQ(enter(), "");
    EXPECT_EQ(tk_read_file("/mnt/sdcard/update_ota.tar"), "real archive");
    EXPECT_TRUE(read_at(MISC, 16384, 1088) == expected_bcb());

    upgrade_archive_t folder = {STAMPED_NEW, "V1.03.00"};
    testing::internal::CaptureStderr();
    EXPECT_EQ(upgrade_stage_archive(&folder), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[UPGRADE] /mnt/sdcard/" STAMPED_NEW " is not a regular file\n");
    EXPECT_EQ(tk_read_file("/mnt/sdcard/update_ota.tar"), "real archive");

    // Nothing but folders: no archive at all, update_ota.tar included.
    tk_sh("rm -rf /mnt/sdcard/*; mkdir /mnt/sdcard/update_ota.tar /mnt/sdcard/" STAMPED_NEW);
    nav_close_page(); // keys are ignored while the reboot is pending; no reboot comes
    page_bench_container_clean();
    open_and_check();
    EXPECT_TRUE(shown("Already up to date"));
}

// When the rename fails the archive is copied in-process; a copy that cannot be made
// leaves the source archive where it was.
TEST_F(PageUpgrade, FailedRenameFallsBackToACopy)
{
    ASSERT_EQ(tk_write_file("/mnt/sdcard/" STAMPED_NEW, "archive bytes"), 0);
    ASSERT_EQ(tk_sh("mkdir -p /mnt/sdcard/update_ota.tar/x"), 0); // neither removable nor a rename target
    open_and_check();
    std::string err = enter();
    EXPECT_NE(page_bench_log().find("[UPGRADE] rename failed: Is a directory, falling back to copy\n"), std::string::npos);
    EXPECT_NE(err.find("[UPGRADE] preparation failed, aborting\n"), std::string::npos) << err;
    EXPECT_EQ(tk_read_file("/mnt/sdcard/" STAMPED_NEW), "archive bytes");
    EXPECT_TRUE(read_at(MISC, 16384, 1088) == std::string(1088, '\0'));
    EXPECT_TRUE(shown("New firmware detected V1.03.00"));
}

// The misc partition on raw NAND: the command line names "nand", /proc/mtd names the
// partition, and the MTD seam erases it (to 0xFF) before the whole copy goes back.
TEST(UpgradeBootMessage, MtdAndBlockPaths)
{
    const char *cmdline = "/tmp/p5_cmdline", *table = "/tmp/p5_mtd", *block = "/tmp/p5_misc";
    const char *mtd_table = "dev:    size   erasesize  name\nmtd0: 00400000 00020000 \"uboot\"\n"
                            "mtd1: 00100000 00020000 \"misc\"\n";
    std::string pattern(1 << 20, '\0');
    for (size_t i = 0; i < pattern.size(); i++)
        pattern[i] = (char)(i * 7 + 3);
    std::string written = pattern;
    written.replace(16384, 1088, expected_bcb());
    std::string small = pattern.substr(0, 16384);
    struct {
        const char *name;
        const char *cmdline, *table;
        std::string device; // contents of /tmp/p5_mtd1 (and of the block file)
        const char *fail;   // the seam's fail list
        int rc;
        std::string after, out, err;
    } cases[] = {
        {"mtd", "console=ttyS2 storagemedia=nand rootwait", mtd_table, pattern, "", 0, written,
         "[UPGRADE] MTD misc: size=1048576 erasesize=131072\n[UPGRADE] BCB written via MTD /tmp/p5_mtd1\n", ""},
        {"no misc partition", "storagemedia=nand", "dev:    size   erasesize  name\nmtd0: 00400000 00020000 \"uboot\"\n",
         pattern, "", -1, pattern, "", "page_upgrade: misc MTD partition not found\n"},
        {"too small", "storagemedia=nand", mtd_table, small, "", -1, small,
         "[UPGRADE] MTD misc: size=16384 erasesize=16384\n", "page_upgrade: misc too small (16384 bytes)\n"},
        {"erase refused", "storagemedia=nand", mtd_table, pattern, "memerase /tmp/p5_mtd1 5\n", -1, pattern,
         "[UPGRADE] MTD misc: size=1048576 erasesize=131072\n",
         "page_upgrade: MEMERASE at 0x0 failed: Input/output error\n"},
        {"info refused", "storagemedia=nand", mtd_table, pattern, "ioctl /tmp/p5_mtd1 5\n", -1, pattern, "",
         "page_upgrade: MEMGETINFO failed: Input/output error\n"},
        {"block device", "console=ttyS2 root=/dev/mmcblk0p6", mtd_table, pattern, "", 0, written,
         "[UPGRADE] BCB written via block device\n", ""},
    };
    upgrade_misc_paths_t paths = {cmdline, table, "/tmp/p5_mtd%d", block};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tk_write_file(cmdline, c.cmdline);
        tk_write_file(table, c.table);
        tk_write_file("/tmp/p5_mtd1", c.device);
        tk_write_file(block, c.device);
        tk_sh("mkdir -p /board/.frame/sd");
        tk_write_file("/board/.frame/sd/fail", c.fail);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int rc = upgrade_write_bcb_at(&paths);
        std::string err = testing::internal::GetCapturedStderr();
        std::string out = testing::internal::GetCapturedStdout();
        unlink("/board/.frame/sd/fail");
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(err, c.err);
        bool mtd = strstr(c.cmdline, "nand") != nullptr;
        EXPECT_TRUE(tk_read_file(mtd ? "/tmp/p5_mtd1" : block) == c.after);
        EXPECT_TRUE(tk_read_file(mtd ? block : "/tmp/p5_mtd1") == c.device); // the other one untouched
    }
}
