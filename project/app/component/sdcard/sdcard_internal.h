// Helpers shared by the SD card control sources: the device candidates, the mount
// table and the joining of paths below the mount point.
#pragma once
#include "sdcard_ctrl.h"

#include <string>
#include <sys/statvfs.h>
#include <vector>

// Mount and format candidates, in order.
extern const char *const sdcard_candidates[4];

// 1 when /proc/mounts lists dir as a mount directory, 0 when not, -1 when unreadable.
int sdcard_mounts_has_dir(const char *dir);
// "%s/%s" of the mount point and path into out; -1 (ENAMETOOLONG) past 511 characters.
int sdcard_join(const sdcard_ctrl_t *ctrl, const char *path, std::string &out);
// The capacity record from file-system statistics.
void sdcard_capacity_from(const struct statvfs &st, sdcard_capacity_t *capacity);
// The whole-disk device of a partition node ("/dev/mmcblk1p1" -> "/dev/mmcblk1").
std::string sdcard_whole_disk(const std::string &dev);
// The format's mkfs argument vector.
std::vector<std::string> sdcard_mkfs_argv(bool have_mkfs_fat, const char *label, const std::string &device);
