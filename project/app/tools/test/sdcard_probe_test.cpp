// sdcard_probe on the simulated card: the whole run without a card, a run over a card
// with 25 root entries that ends in a real FAT32 format, and a card that will not mount.
#include "testkit.h"

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

struct ToolRun {
    int rc;
    std::string out, err;
};

static ToolRun probe()
{
    ToolRun r;
    r.rc = tk_sh("sdcard_probe 2>/tmp/probe.err", &r.out);
    r.err = tk_read_file("/tmp/probe.err");
    return r;
}

// True when every needle occurs in text, each after the one before.
static bool in_order(const std::string &text, const std::vector<std::string> &needles)
{
    size_t at = 0;
    for (const std::string &n : needles) {
        at = text.find(n, at);
        if (at == std::string::npos) {
            ADD_FAILURE() << "missing in order: " << n;
            return false;
        }
        at += n.size();
    }
    return true;
}

class SdcardProbe : public ::testing::Test {
protected:
    static pid_t peer;
    static void SetUpTestSuite()
    {
        peer = tk_start({"sd_sim"});
        ASSERT_TRUE(tk_wait_path("/board/.frame/sd.sock"));
    }
    static void TearDownTestSuite() { tk_stop(peer); }
    void TearDown() override
    {
        tk_board("sd fail clear");
        tk_sh("umount /mnt/sdcard 2>/dev/null");
        tk_board("sd remove");
    }
};
pid_t SdcardProbe::peer;

TEST_F(SdcardProbe, WithoutACardEveryCardTestIsSkipped)
{
    ToolRun r = probe();
    EXPECT_EQ(0, r.rc);
    EXPECT_EQ("========================================\n"
              "    VQ SD Card Control Test Program\n"
              "========================================\n"
              "\n=== Test: SD Card Init ===\n"
              "[PASS] SD card init OK\n"
              "\n=== Test: SD Card Presence ===\n"
              "SD card present: NO\n"
              "SD card state: REMOVED\n"
              "\n=== Test: SD Card Mount ===\n"
              "[SKIP] SD card not present\n"
              "\n=== Test: SD Card Capacity ===\n"
              "[SKIP] SD card not mounted\n"
              "\n=== Test: List Root Directory ===\n"
              "[SKIP] SD card not mounted\n"
              "\n=== Test: File Read/Write ===\n"
              "[SKIP] SD card not mounted\n"
              "\n=== Test: Create/Remove Directory ===\n"
              "[SKIP] SD card not mounted\n"
              "\n=== Test: SD Card Unmount ===\n"
              "[SKIP] SD card not mounted\n"
              "\n=== Test: Format SD Card (FAT32) ===\n"
              "[SKIP] SD card not present\n"
              "\n========================================\n"
              "    Test Completed\n"
              "========================================\n",
              r.out);
}

TEST_F(SdcardProbe, RunsEveryOperationAndFormatsTheCard)
{
    ASSERT_EQ(0u, tk_board("sd insert").rfind("OK", 0));
    // 25 root entries: 24 files of 3 bytes and a folder.
    ASSERT_EQ(0, tk_sh("mount -t vfat /dev/mmcblk1p1 /mnt/sdcard && mkdir /mnt/sdcard/video && "
                       "for i in $(seq 10 33); do printf abc > /mnt/sdcard/file$i.bin; done && umount /mnt/sdcard"));

    ToolRun r = probe();
    EXPECT_EQ(0, r.rc);
    EXPECT_TRUE(in_order(r.out, {
                                    "[PASS] SD card init OK\n",
                                    "SD card present: YES\nSD card state: INSERTED\n",
                                    "\n=== Test: SD Card Mount ===\n[PASS] SD card mount OK, mount_point=/mnt/sdcard\n",
                                    "\n=== Test: SD Card Capacity ===\n[PASS] Capacity info:\n  Total: 64.00 MB\n  Free:  ",
                                    "\n=== Test: List Root Directory ===\n[PASS] Found 25 entries:\n",
                                    "  ... and 5 more entries\n",
                                    "\n=== Test: File Read/Write ===\n"
                                    "[PASS] Write test file OK: /mnt/sdcard/sdcard_test.txt\n"
                                    "[PASS] Read back: VQ SD Card Test - ",
                                    "[PASS] File info: size=",
                                    ", readable=1, writable=1\n[PASS] Delete test file OK\n",
                                    "\n=== Test: Create/Remove Directory ===\n"
                                    "[PASS] Create directory OK\n[PASS] Remove directory OK\n",
                                    "\n=== Test: SD Card Unmount ===\n[PASS] SD card unmount OK\n",
                                    "\n=== Test: Format SD Card (FAT32) ===\n"
                                    "WARNING: This will erase all data on SD card!\n",
                                    "[PASS] SD card formatted as FAT32 (label: VQFPV)\n"
                                    "[PASS] After format: Total=64.00MB, Free=",
                                    "\n========================================\n    Test Completed\n",
                                }));
    // Twenty entries are listed, each with its type tag, name padded to 30 and size.
    std::string list = r.out.substr(r.out.find("[PASS] Found 25 entries:\n") + 25);
    list = list.substr(0, list.find("  ... and"));
    size_t lines = 0, files = 0, folders = 0;
    for (size_t at = 0; at < list.size(); lines++) {
        size_t end = list.find('\n', at);
        std::string line = list.substr(at, end - at);
        at = end + 1;
        const std::string folder = "  [DIR ] video" + std::string(25, ' ') + " ";
        if (line.compare(0, folder.size(), folder) == 0 && line.size() > folder.size() + 6 &&
            line.compare(line.size() - 6, 6, " bytes") == 0)
            folders++;
        else if (line.size() == 47 && line.compare(0, 13, "  [FILE] file") == 0 &&
                 line.compare(15, 32, ".bin" + std::string(20, ' ') + " 3 bytes") == 0)
            files++;
        else
            ADD_FAILURE() << "unexpected entry line: " << line;
    }
    EXPECT_EQ(20u, lines);
    EXPECT_EQ(20u, files + folders);
    // The read-back line is the written one, with the current time in seconds.
    std::string line = r.out.substr(r.out.find("[PASS] Read back: ") + 18);
    line = line.substr(0, line.find('\n'));
    EXPECT_EQ(0u, line.find("VQ SD Card Test - "));
    EXPECT_GT(std::stol(line.substr(18)), 1700000000L);

    // The card ends formatted, labelled and unmounted: the old entries are gone.
    std::string mounts = tk_read_file("/proc/mounts");
    EXPECT_EQ(std::string::npos, mounts.find(" /mnt/sdcard "));
    std::string info, dir;
    ASSERT_EQ(0, tk_sh("minfo -i /dev/mmcblk1 ::", &info));
    EXPECT_NE(std::string::npos, info.find("disk label=\"VQFPV")) << info;
    ASSERT_EQ(0, tk_sh("mdir -i /dev/mmcblk1 ::", &dir));
    EXPECT_NE(std::string::npos, dir.find("No files")) << dir;
}

TEST_F(SdcardProbe, ACardThatWillNotMountSkipsToTheFormat)
{
    ASSERT_EQ(0u, tk_board("sd insert").rfind("OK", 0));
    ASSERT_EQ(0u, tk_board("sd fail mount /dev/mmcblk1p1 EBUSY").rfind("OK", 0));
    ToolRun r = probe();
    EXPECT_EQ(0, r.rc);
    EXPECT_TRUE(in_order(r.out, {
                                    "\n=== Test: SD Card Mount ===\n[FAIL] SD card mount failed\n",
                                    "\n=== Test: SD Card Capacity ===\n[SKIP] SD card not mounted\n",
                                    "\n=== Test: List Root Directory ===\n[SKIP] SD card not mounted\n",
                                    "\n=== Test: File Read/Write ===\n[SKIP] SD card not mounted\n",
                                    "\n=== Test: Create/Remove Directory ===\n[SKIP] SD card not mounted\n",
                                    "\n=== Test: SD Card Unmount ===\n[SKIP] SD card not mounted\n",
                                    "\n=== Test: Format SD Card (FAT32) ===\n"
                                    "WARNING: This will erase all data on SD card!\n",
                                    "[PASS] SD card formatted as FAT32 (label: VQFPV)\n",
                                    "    Test Completed\n",
                                }));
    // The mount after the format fails too: no capacity line.
    EXPECT_EQ(std::string::npos, r.out.find("[PASS] After format"));
}

TEST_F(SdcardProbe, AStopSignalEndsTheRunWithACleanUp)
{
    ASSERT_EQ(0u, tk_board("sd insert").rfind("OK", 0));
    // A dd that holds the format's wipe until told, so the signal lands mid-run.
    ASSERT_EQ(0, tk_sh("mkdir -p /tmp/fakebin && printf '%s\\n' '#!/bin/sh' 'touch /tmp/dd_started' "
                       "'while [ ! -e /tmp/dd_go ]; do sleep 0.05; done' 'exec /usr/bin/dd \"$@\"' "
                       "> /tmp/fakebin/dd && chmod +x /tmp/fakebin/dd"));
    std::string path = getenv("PATH");
    setenv("PATH", ("/tmp/fakebin:" + path).c_str(), 1);
    pid_t pid = tk_start({"sdcard_probe"}, "/tmp/probe_stop.out");
    setenv("PATH", path.c_str(), 1);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(tk_wait_path("/tmp/dd_started"));
    kill(pid, SIGTERM);
    tk_write_file("/tmp/dd_go", "");
    int status = tk_wait_exit(pid);
    tk_sh("rm -rf /tmp/fakebin /tmp/dd_started /tmp/dd_go");
    EXPECT_EQ(0, tk_exit_code(status));
    std::string out = tk_read_file("/tmp/probe_stop.out");
    EXPECT_TRUE(in_order(out, {"WARNING: This will erase all data on SD card!\n", "\nCleaning up...\n"}));
    EXPECT_EQ(std::string::npos, out.find("Test Completed"));
    EXPECT_TRUE(tk_wait_syslog("SD card control cleanup completed"));
}
