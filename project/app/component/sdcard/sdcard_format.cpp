// SD card control, the FAT32 format: whole-disk target, lazy detach, wipe of the
// first MiB, mkfs with three attempts (from an argument vector, so a label is taken
// literally), the holders of the card on failure, and the flush of the device.
#include "blockdev.h"
#include "sdcard_internal.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

#define SDCARD_MKFS_FAT "/usr/sbin/mkfs.fat"
#define SDCARD_MKFS_ATTEMPTS 3

// Runs argv (searched on PATH) and returns its exit code (127 when it could not run).
static int sdcard_run(const std::vector<std::string> &argv, bool quiet)
{
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back((char *)a.c_str());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return 127;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return 127;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// "/dev/mmcblk1p1" -> "/dev/mmcblk1": a name ending in "p" and digits loses them.
std::string sdcard_whole_disk(const std::string &dev)
{
    size_t i = dev.size();
    while (i > 0 && isdigit((unsigned char)dev[i - 1]))
        i--;
    if (i == dev.size() || i < 2 || dev[i - 1] != 'p')
        return dev;
    return dev.substr(0, i - 1);
}

std::vector<std::string> sdcard_mkfs_argv(bool have_mkfs_fat, const char *label, const std::string &device)
{
    std::vector<std::string> argv{have_mkfs_fat ? SDCARD_MKFS_FAT : "mkfs.vfat"};
    if (have_mkfs_fat)
        argv.push_back("-I");
    argv.insert(argv.end(), {"-F", "32"});
    if (label)
        argv.insert(argv.end(), {"-n", label});
    argv.push_back(device);
    return argv;
}

static void sdcard_flush(const std::string &dev)
{
    int fd = open(dev.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        blockdev_ioctl(fd, BLKFLSBUF);
        close(fd);
    }
}

static void sdcard_log_holders()
{
    syslog(LOG_ERR, "Holders of /dev/mmcblk* or /mnt/sdcard (from /proc):");
    sdcard_run({"/bin/sh", "-c",
                "for f in /proc/[0-9]*/fd/*; do tgt=$(readlink \"$f\" 2>/dev/null) || continue; "
                "case \"$tgt\" in /dev/mmcblk*|/mnt/sdcard*) pid=${f#/proc/}; pid=${pid%%/*}; "
                "comm=$(cat /proc/$pid/comm 2>/dev/null); echo \"  pid=$pid comm=$comm fd=$f -> $tgt\";; esac; done"},
               false);
    syslog(LOG_ERR, "Also check cwd of suspect processes via ls -l /proc/*/cwd | grep sdcard");
}

int sdcard_format(sdcard_ctrl_t *ctrl, const char *fs_name, const char *label)
{
    if (!ctrl)
        return -1;
    const char *fs = fs_name ? fs_name : "vfat";
    if (sdcard_check_presence(ctrl) != 1) {
        syslog(LOG_ERR, "SD card not present, cannot format");
        return -1;
    }
    std::string dev;
    for (const char *c : sdcard_candidates)
        if (dev.empty() && access(c, F_OK) == 0)
            dev = c;
    if (dev.empty()) {
        syslog(LOG_ERR, "Cannot find SD card device");
        return -1;
    }
    std::string whole = sdcard_whole_disk(dev);
    if (whole != dev) {
        dev = whole;
        syslog(LOG_INFO, "Format target normalised to whole disk: %s", dev.c_str());
    }
    int mounted = sdcard_mounts_has_dir(SDCARD_MOUNT_POINT) == 1;
    if (mounted || ctrl->is_mounted) {
        syslog(LOG_INFO, "Detaching %s before format (mounted=%d, ctrl->is_mounted=%d)", SDCARD_MOUNT_POINT, mounted,
               ctrl->is_mounted);
        sync();
        if (blockdev_umount2(SDCARD_MOUNT_POINT, MNT_DETACH) < 0)
            syslog(LOG_WARNING, "umount2(MNT_DETACH) %s failed: %s (errno=%d)", SDCARD_MOUNT_POINT, strerror(errno),
                   errno);
        ctrl->is_mounted = 0;
    }
    bool have_mkfs_fat = access(SDCARD_MKFS_FAT, X_OK) == 0;
    if (!have_mkfs_fat)
        syslog(LOG_WARNING, "dosfstools (%s) not found, falling back to busybox mkfs.vfat (may produce "
                            "kernel-incompatible FAT32)", SDCARD_MKFS_FAT);
    std::vector<std::string> argv = sdcard_mkfs_argv(have_mkfs_fat, label, dev);
    char command[1024];
    if (label)
        snprintf(command, sizeof command, "%s %s-F 32 -n \"%s\" %s", argv[0].c_str(), have_mkfs_fat ? "-I " : "",
                 label, dev.c_str());
    else
        snprintf(command, sizeof command, "%s %s-F 32 %s", argv[0].c_str(), have_mkfs_fat ? "-I " : "", dev.c_str());

    int dd = sdcard_run({"dd", "if=/dev/zero", "of=" + dev, "bs=1024", "count=1024", "conv=notrunc"}, true);
    sync();
    syslog(LOG_INFO, "Wiped first 1 MB of %s (dd exit=%d)", dev.c_str(), dd);
    syslog(LOG_INFO, "Formatting SD card (%s) as %s...", dev.c_str(), fs);
    syslog(LOG_INFO, "Command: %s", command);
    int rc = 0;
    for (int attempt = 1; attempt <= SDCARD_MKFS_ATTEMPTS; attempt++) {
        rc = sdcard_run(argv, false);
        if (rc == 0)
            break;
        syslog(LOG_WARNING, "mkfs attempt %d/3 failed (exit=%d), sleeping 500 ms before retry...", attempt, rc);
        usleep(500 * 1000);
    }
    if (rc != 0) {
        syslog(LOG_ERR, "Format failed with exit code %d after 3 attempts", rc);
        sdcard_log_holders();
        return -1;
    }
    sync();
    sdcard_flush(dev);
    syslog(LOG_INFO, "Flushed block cache on %s", dev.c_str());
    syslog(LOG_INFO, "SD card formatted successfully as %s", fs);
    return 0;
}
