// Firmware upgrade page: the update archive on the card's root, its staging under the
// one name the recovery updater reads, and the boot message in the misc partition that
// starts that updater at the next boot.
#pragma once
#include <cstdint>

#define UPGRADE_SD_ROOT "/mnt/sdcard"
#define UPGRADE_TARGET_NAME "update_ota.tar"
#define UPGRADE_TARGET UPGRADE_SD_ROOT "/" UPGRADE_TARGET_NAME
#define UPGRADE_BCB_OFFSET 16384

// The boot message the bootloader reads from the misc partition.
struct upgrade_bcb_t {
    char command[32];   // "boot-recovery"
    char status[32];
    char recovery[768]; // "recovery\n--sd_update\n"
    char stage[32];
    char reserved[224];
};
static_assert(sizeof(upgrade_bcb_t) == 1088, "boot message size");

struct upgrade_archive_t {
    char name[256];   // file name at the card's root
    char version[32]; // "V%d.%02d.%02d" of its release number, "?" when unstamped
};

// The release number of a stamped archive name for model (MODEL_OTA_RVdddddd_Mdddddd_Fdddddd.tar),
// or -1.
int32_t upgrade_archive_rv(const char *name, const char *model);
// The stamped archive of model with the highest release number (the first read among
// equals), else the unstamped update_ota.tar; regular files only. 1 found (archive
// filled), 0 none.
int upgrade_find_archive(const char *model, upgrade_archive_t *archive);
// Moves the archive, a regular file, over update_ota.tar (a copy when the rename fails);
// 0 or -1, update_ota.tar unchanged on -1.
int upgrade_stage_archive(const upgrade_archive_t *archive);

void upgrade_bcb_build(upgrade_bcb_t *bcb);
// Where the boot message goes: the kernel command line and MTD table that choose and
// find the partition, the MTD device name format ("%d": its number) and the block device.
struct upgrade_misc_paths_t {
    const char *cmdline;
    const char *mtd_table;
    const char *mtd_device;
    const char *block_device;
};
// The boot message into the misc partition named by paths (the board's own: /proc/cmdline,
// /proc/mtd, /dev/mtd%d, /dev/block/by-name/misc); 0 or -1 with the failure on stderr.
int upgrade_write_bcb_at(const upgrade_misc_paths_t *paths);
int upgrade_write_bcb();
