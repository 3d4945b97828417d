// SD card control on the simulated board with its card peer: presence and state,
// the mount candidates and errno rules, the lazy unmount, files, and a real format
// of the card image checked with mtools.
#include "sdcard_ctrl.h"
#include "testkit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

static size_t log_size()
{
    struct stat st;
    return stat("/var/log/messages", &st) == 0 ? (size_t)st.st_size : 0;
}

// The syslog text from offset from up to a marker logged now (so all earlier lines are in).
static std::string log_since(size_t from)
{
    static int n;
    std::string marker = "sdcard test marker " + std::to_string(++n);
    syslog(LOG_INFO, "%s", marker.c_str());
    EXPECT_TRUE(tk_wait_text("/var/log/messages", marker, TK_WAIT_MS, from));
    return tk_read_file("/var/log/messages").substr(from);
}

class Sdcard : public ::testing::Test {
  protected:
    static pid_t peer;
    sdcard_ctrl_t ctrl{};
    static void SetUpTestSuite()
    {
        openlog("sdcard_ctrl_test", LOG_PID, LOG_LOCAL0);
        peer = tk_start({"sd_sim"});
        ASSERT_TRUE(tk_wait_path("/board/.frame/sd.sock"));
    }
    static void TearDownTestSuite() { tk_stop(peer); }
    void SetUp() override { ASSERT_EQ(sdcard_init(&ctrl), 0); }
    void TearDown() override
    {
        sdcard_cleanup(&ctrl);
        tk_board("sd fail clear");
        tk_board("sd remove");
        tk_sh("umount /mnt/sdcard 2>/dev/null");
    }
    void insert(const std::string &how = "")
    {
        ASSERT_EQ(tk_board("sd insert " + how).rfind("OK", 0), 0u);
        ASSERT_EQ(sdcard_check_presence(&ctrl), 1);
    }
};
pid_t Sdcard::peer;

TEST_F(Sdcard, InsertMountUnmountRemoveFollowTheCard)
{
    EXPECT_TRUE(tk_wait_syslog("SD card control initialized"));
    EXPECT_EQ(sdcard_get_state(&ctrl), SDCARD_STATE_REMOVED);
    EXPECT_EQ(sdcard_mount(&ctrl, nullptr), -1);
    insert();
    EXPECT_TRUE(tk_wait_syslog("SD card inserted"));
    EXPECT_EQ(sdcard_get_state(&ctrl), SDCARD_STATE_INSERTED);
    EXPECT_EQ(sdcard_is_usable(nullptr), 0);

    ASSERT_EQ(sdcard_mount(&ctrl, nullptr), 0);
    EXPECT_TRUE(tk_wait_syslog("SD card mounted at /mnt/sdcard (via /dev/mmcblk1p1)"));
    EXPECT_EQ(sdcard_get_state(&ctrl), SDCARD_STATE_MOUNTED);
    EXPECT_EQ(sdcard_is_usable("/mnt/sdcard"), 1);
    EXPECT_EQ(sdcard_mount(&ctrl, nullptr), 0);
    EXPECT_TRUE(tk_wait_syslog("SD card already mounted at /mnt/sdcard"));

    sdcard_capacity_t cap{};
    ASSERT_EQ(sdcard_get_capacity(&ctrl, &cap), 0);
    EXPECT_EQ(cap.total_bytes, 64u << 20);
    ASSERT_EQ(tk_write_file("/mnt/sdcard/kept.txt", std::string(100000, 'x')), 0);
    ASSERT_EQ(sdcard_get_capacity(&ctrl, &cap), 0);
    EXPECT_GE(cap.used_bytes, 100000u);
    EXPECT_TRUE(tk_wait_syslog("SD card capacity: Total=64.00MB, Free="));

    ASSERT_EQ(sdcard_unmount(&ctrl), 0);
    EXPECT_TRUE(tk_wait_syslog("SD card unmounted"));
    EXPECT_EQ(ctrl.state, SDCARD_STATE_INSERTED);
    EXPECT_EQ(sdcard_refresh_mounted(&ctrl), 0);
    EXPECT_EQ(sdcard_get_capacity(&ctrl, &cap), -1);
    ASSERT_EQ(sdcard_mount(&ctrl, nullptr), 0);
    EXPECT_EQ(tk_read_file("/mnt/sdcard/kept.txt").size(), 100000u); // the card keeps its files
    ASSERT_EQ(sdcard_unmount(&ctrl), 0);

    ASSERT_EQ(tk_board("sd remove").rfind("OK", 0), 0u);
    EXPECT_EQ(sdcard_check_presence(&ctrl), 0);
    EXPECT_TRUE(tk_wait_syslog("SD card removed"));
    EXPECT_EQ(sdcard_get_state(&ctrl), SDCARD_STATE_REMOVED);
    EXPECT_EQ(sdcard_get_state(nullptr), SDCARD_STATE_ERROR);
}

TEST_F(Sdcard, MountCandidatesAndErrnoRules)
{
    struct {
        const char *card, *fail, *errno_name;
        int rc;
        const char *expect, *absent;
    } cases[] = {
        {"", "/dev/mmcblk1p1", "EINVAL", 0, "SD card mounted at /mnt/sdcard (via /dev/mmcblk1)", nullptr},
        {"", "/dev/mmcblk1p1", "EIO", 0, "Trying next candidate after EINVAL/EIO/ENODATA...", nullptr},
        {"", "/dev/mmcblk1p1", "ENODATA", 0, "(via /dev/mmcblk1)", nullptr},
        {"", "/dev/mmcblk1p1", "EBUSY", -1, "Failed to mount /dev/mmcblk1p1 at /mnt/sdcard: Device or resource busy (errno=16)",
         "mount(dev=/dev/mmcblk1,"},
        {"", "'*'", "EIO", -1, "All mount candidates exhausted (last errno=5)", nullptr},
        {"nopart", nullptr, nullptr, 0, "mount(dev=/dev/mmcblk1, tgt=/mnt/sdcard, fs=vfat) ...", "dev=/dev/mmcblk1p1"},
        {"blank", nullptr, nullptr, -1, "All mount candidates exhausted (last errno=22)", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.card) + " " + (c.fail ? c.fail : "") + " " + (c.errno_name ? c.errno_name : ""));
        insert(c.card);
        if (c.fail) {
            ASSERT_EQ(tk_board(std::string("sd fail mount ") + c.fail + " " + c.errno_name).rfind("OK", 0), 0u);
        }
        size_t from = log_size();
        EXPECT_EQ(sdcard_mount(&ctrl, nullptr), c.rc);
        EXPECT_EQ(ctrl.is_mounted, c.rc == 0);
        std::string log = log_since(from);
        EXPECT_NE(log.find(c.expect), std::string::npos) << log;
        if (c.absent) {
            EXPECT_EQ(log.find(c.absent), std::string::npos) << log;
        }
        sdcard_unmount(&ctrl);
        tk_board("sd fail clear");
        tk_board("sd remove");
    }
}

TEST_F(Sdcard, BusyUnmountRetriesLazily)
{
    insert();
    ASSERT_EQ(sdcard_unmount(&ctrl), 0);
    EXPECT_TRUE(tk_wait_syslog("SD card not mounted"));
    ASSERT_EQ(sdcard_mount(&ctrl, nullptr), 0);
    tk_board("sd fail umount /mnt/sdcard EPERM");
    EXPECT_EQ(sdcard_unmount(&ctrl), -1);
    EXPECT_TRUE(tk_wait_syslog("Failed to unmount /mnt/sdcard: Operation not permitted"));
    EXPECT_EQ(ctrl.is_mounted, 1);
    tk_board("sd fail clear");
    tk_board("sd fail umount /mnt/sdcard EBUSY");
    EXPECT_EQ(sdcard_unmount(&ctrl), 0);
    EXPECT_TRUE(tk_wait_syslog("umount(/mnt/sdcard) EBUSY, retrying lazy (MNT_DETACH)"));
    EXPECT_EQ(sdcard_get_state(&ctrl), SDCARD_STATE_INSERTED);
    ASSERT_EQ(sdcard_mount(&ctrl, nullptr), 0);
    tk_board("sd fail detach /mnt/sdcard EINVAL");
    EXPECT_EQ(sdcard_unmount(&ctrl), -1);
    EXPECT_TRUE(tk_wait_syslog("umount2(/mnt/sdcard, MNT_DETACH) failed: Invalid argument"));
}

TEST_F(Sdcard, FileOperationsBelowTheMountPoint)
{
    insert();
    sdcard_file_list_t list{};
    EXPECT_EQ(sdcard_list_dir(&ctrl, nullptr, &list), -1); // not mounted
    ASSERT_EQ(sdcard_mount(&ctrl, nullptr), 0);
    ASSERT_EQ(sdcard_list_dir(&ctrl, nullptr, &list), 0);
    EXPECT_EQ(list.count, 0);
    sdcard_free_list(&list);

    ASSERT_EQ(sdcard_mkdir(&ctrl, "video", 0755), 0);
    EXPECT_TRUE(tk_wait_syslog("Created directory /mnt/sdcard/video"));
    EXPECT_EQ(sdcard_mkdir(&ctrl, "video", 0755), -1);
    ASSERT_EQ(tk_write_file("/mnt/sdcard/video/a.mp4", "12345"), 0);
    ASSERT_EQ(symlink("/nowhere", "/mnt/sdcard/video/dangling"), 0);
    ASSERT_EQ(sdcard_copy_file(&ctrl, "video/a.mp4", "video/b.mp4"), 0);
    EXPECT_TRUE(tk_wait_syslog("Copied file from /mnt/sdcard/video/a.mp4 to /mnt/sdcard/video/b.mp4"));
    EXPECT_EQ(tk_read_file("/mnt/sdcard/video/b.mp4"), "12345");

    ASSERT_EQ(sdcard_list_dir(&ctrl, "video", &list), 0);
    EXPECT_EQ(list.capacity, 3);
    EXPECT_EQ(list.count, 2); // the dangling link is skipped and not counted
    EXPECT_TRUE(tk_wait_syslog("Listed 2 entries in directory video"));
    for (int i = 0; i < list.count; i++) {
        EXPECT_EQ(list.entries[i].type, SDCARD_FILE_FILE);
        EXPECT_EQ(list.entries[i].size, 5u);
        EXPECT_EQ(std::string(list.entries[i].path), std::string("/mnt/sdcard/video/") + list.entries[i].name);
    }
    sdcard_free_list(&list);
    EXPECT_EQ(list.entries, nullptr);
    EXPECT_EQ(list.capacity, 0);

    sdcard_file_info_t info{};
    ASSERT_EQ(sdcard_get_file_info(&ctrl, "video", &info), 0);
    EXPECT_STREQ(info.name, "video");
    EXPECT_EQ(info.type, SDCARD_FILE_DIR);
    EXPECT_EQ(info.readable, 1);
    ASSERT_EQ(sdcard_get_file_info(&ctrl, "video/a.mp4", &info), 0);
    EXPECT_STREQ(info.name, "a.mp4");
    EXPECT_STREQ(info.path, "/mnt/sdcard/video/a.mp4");
    EXPECT_EQ(sdcard_get_file_info(&ctrl, "video/none", &info), -1);
    EXPECT_TRUE(tk_wait_syslog("Failed to get file info for /mnt/sdcard/video/none: No such file or directory"));

    // A source that opens but cannot be read fails the copy.
    EXPECT_EQ(sdcard_copy_file(&ctrl, "video", "copy_of_dir"), -1);
    EXPECT_TRUE(tk_wait_syslog("Failed to read source file /mnt/sdcard/video: Is a directory"));
    EXPECT_EQ(sdcard_copy_file(&ctrl, "none", "x"), -1);
    EXPECT_TRUE(tk_wait_syslog("Failed to open source file /mnt/sdcard/none"));
    EXPECT_EQ(sdcard_copy_file(&ctrl, "video/a.mp4", "nodir/x"), -1);
    EXPECT_TRUE(tk_wait_syslog("Failed to open destination file /mnt/sdcard/nodir/x"));

    ASSERT_EQ(sdcard_move_file(&ctrl, "video/b.mp4", "c.mp4"), 0);
    EXPECT_TRUE(tk_wait_syslog("Moved file from /mnt/sdcard/video/b.mp4 to /mnt/sdcard/c.mp4"));
    EXPECT_EQ(sdcard_delete_file(&ctrl, "c.mp4"), 0);
    EXPECT_TRUE(tk_wait_syslog("Deleted file /mnt/sdcard/c.mp4"));
    EXPECT_EQ(sdcard_rmdir(&ctrl, "video"), -1);
    EXPECT_TRUE(tk_wait_syslog("Failed to remove directory /mnt/sdcard/video: Directory not empty"));
    EXPECT_EQ(sdcard_delete_file(&ctrl, std::string(600, 'n').c_str()), -1); // never a truncated path
    EXPECT_TRUE(tk_wait_syslog(": File name too long"));
}

TEST_F(Sdcard, FormatMakesAnEmptyWholeDiskFat32Volume)
{
    EXPECT_EQ(sdcard_format(&ctrl, nullptr, "CARD"), -1);
    EXPECT_TRUE(tk_wait_syslog("SD card not present, cannot format"));
    insert();
    ASSERT_EQ(sdcard_mount(&ctrl, nullptr), 0);
    ASSERT_EQ(tk_write_file("/mnt/sdcard/old.txt", "old"), 0);

    ASSERT_EQ(sdcard_format(&ctrl, nullptr, "CARD"), 0);
    EXPECT_TRUE(tk_wait_syslog("Format target normalised to whole disk: /dev/mmcblk1"));
    EXPECT_TRUE(tk_wait_syslog("Detaching /mnt/sdcard before format (mounted=1, ctrl->is_mounted=1)"));
    EXPECT_TRUE(tk_wait_syslog("Wiped first 1 MB of /dev/mmcblk1 (dd exit=0)"));
    EXPECT_TRUE(tk_wait_syslog("Formatting SD card (/dev/mmcblk1) as vfat..."));
    EXPECT_TRUE(tk_wait_syslog("Command: /usr/sbin/mkfs.fat -I -F 32 -n \"CARD\" /dev/mmcblk1"));
    EXPECT_TRUE(tk_wait_syslog("Flushed block cache on /dev/mmcblk1"));
    EXPECT_TRUE(tk_wait_syslog("SD card formatted successfully as vfat"));
    EXPECT_EQ(ctrl.is_mounted, 0);
    EXPECT_EQ(sdcard_get_state(&ctrl), SDCARD_STATE_INSERTED);

    std::string info;
    ASSERT_EQ(tk_sh("minfo -i /dev/mmcblk1 ::", &info), 0);
    EXPECT_NE(info.find("disk label=\"CARD "), std::string::npos) << info;
    EXPECT_NE(info.find("FAT32"), std::string::npos) << info;
    std::string dir;
    ASSERT_EQ(tk_sh("mdir -i /dev/mmcblk1 ::", &dir), 0);
    EXPECT_NE(dir.find("No files"), std::string::npos) << dir;

    ASSERT_EQ(sdcard_mount(&ctrl, nullptr), 0);
    EXPECT_FALSE(tk_wait_path("/mnt/sdcard/old.txt", true, 0)); // a new, empty volume
}

TEST_F(Sdcard, FailedFormatTriesThreeTimesAndNeverRunsTheLabel)
{
    insert();
    EXPECT_EQ(sdcard_format(&ctrl, "fat32", "`:>/tmp/x`"), -1); // mkfs.fat refuses these characters
    EXPECT_TRUE(tk_wait_syslog("mkfs attempt 3/3 failed (exit=1), sleeping 500 ms before retry..."));
    EXPECT_TRUE(tk_wait_syslog("Format failed with exit code 1 after 3 attempts"));
    EXPECT_TRUE(tk_wait_syslog("Holders of /dev/mmcblk* or /mnt/sdcard (from /proc):"));
    EXPECT_TRUE(tk_wait_syslog("Also check cwd of suspect processes via ls -l /proc/*/cwd | grep sdcard"));
    EXPECT_FALSE(tk_wait_path("/tmp/x", true, 0));
}

TEST_F(Sdcard, ShellToolsActOnTheSameCard)
{
    insert();
    ASSERT_EQ(tk_sh("mount -t vfat /dev/mmcblk1 /mnt/sdcard"), 0);
    EXPECT_EQ(sdcard_get_state(&ctrl), SDCARD_STATE_MOUNTED);
    ASSERT_EQ(tk_write_file("/mnt/sdcard/a.txt", "a"), 0);
    EXPECT_EQ(tk_sh("mount -t vfat /dev/mmcblk1 /mnt/sdcard 2>/dev/null"), 32);
    ASSERT_EQ(tk_sh("umount /mnt/sdcard 2>/dev/null; mkfs.vfat /dev/mmcblk1p1 >/dev/null"), 0);
    EXPECT_EQ(sdcard_get_state(&ctrl), SDCARD_STATE_INSERTED);
    EXPECT_NE(tk_sh("umount /mnt/sdcard 2>/dev/null"), 0);
    ASSERT_EQ(sdcard_mount(&ctrl, nullptr), 0);
    EXPECT_FALSE(tk_wait_path("/mnt/sdcard/a.txt", true, 0));
    // Formatting under a mounted card empties it at once.
    ASSERT_EQ(tk_write_file("/mnt/sdcard/b.txt", "b"), 0);
    ASSERT_EQ(tk_sh("mkfs.fat -F 32 /dev/mmcblk1 >/dev/null"), 0);
    EXPECT_FALSE(tk_wait_path("/mnt/sdcard/b.txt", true, 0));
    std::string mounts;
    ASSERT_EQ(tk_sh("mount", &mounts), 0); // without arguments: the real tool's table
    EXPECT_NE(mounts.find(" on /mnt/sdcard type tmpfs"), std::string::npos) << mounts;
    ASSERT_EQ(tk_sh("umount /dev/mmcblk1p1"), 0); // by device, as the real tool allows
    EXPECT_EQ(sdcard_get_state(&ctrl), SDCARD_STATE_INSERTED);
    ASSERT_EQ(tk_board("sd insert").rfind("ERR card already inserted", 0), 0u);
}
