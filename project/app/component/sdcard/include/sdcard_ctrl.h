// SD card control: presence of the card slot, mounting at "/mnt/sdcard", capacity,
// simple file operations below the mount point and the FAT32 format. Callers own a
// sdcard_ctrl_t and pass it to every call; results are 0 or -1 unless noted.
#pragma once
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

enum sdcard_state_t {
    SDCARD_STATE_UNKNOWN = 0,
    SDCARD_STATE_REMOVED = 1,
    SDCARD_STATE_INSERTED = 2, // present, not mounted at the mount point
    SDCARD_STATE_MOUNTED = 3,
    SDCARD_STATE_ERROR = 4, // only for an absent record
};

struct sdcard_ctrl_t {
    int32_t state;
    char mount_point[512];
    int32_t is_mounted; // 1 when this component mounted the card or found it mounted
    int32_t is_present; // 1 when a card device node exists
};
static_assert(sizeof(sdcard_ctrl_t) == 524, "sdcard_ctrl_t layout");
static_assert(offsetof(sdcard_ctrl_t, mount_point) == 4 && offsetof(sdcard_ctrl_t, is_mounted) == 516,
              "sdcard_ctrl_t layout");

struct sdcard_capacity_t {
    uint64_t total_bytes;  // fragment size x blocks
    uint64_t free_bytes;   // fragment size x blocks available to unprivileged users
    uint64_t used_bytes;   // total minus free
    double usage_percent;  // used / total x 100, 0 for a total of 0
    uint32_t block_size;   // fragment size
    uint64_t total_blocks;
    uint64_t free_blocks;  // available blocks
};
static_assert(offsetof(sdcard_capacity_t, block_size) == 32 && offsetof(sdcard_capacity_t, total_blocks) == 40 &&
                  sizeof(sdcard_capacity_t) == 56,
              "sdcard_capacity_t layout");

enum sdcard_file_type_t { SDCARD_FILE_OTHER = 0, SDCARD_FILE_FILE = 1, SDCARD_FILE_DIR = 2, SDCARD_FILE_LINK = 3 };

struct sdcard_file_info_t {
    char name[256];
    char path[512]; // the full path
    int32_t type;   // sdcard_file_type_t
    uint32_t size;
    int32_t mtime; // seconds
    uint32_t mode;
    int32_t readable; // owner-read bit of the mode
    int32_t writable; // owner-write bit
};
static_assert(offsetof(sdcard_file_info_t, type) == 768 && sizeof(sdcard_file_info_t) == 792,
              "sdcard_file_info_t layout");

struct sdcard_file_list_t {
    sdcard_file_info_t *entries; // owned by the list
    int32_t count;               // entries filled
    int32_t capacity;            // entries allocated
};

#define SDCARD_MOUNT_POINT "/mnt/sdcard"

int sdcard_init(sdcard_ctrl_t *ctrl);
// 1 present, 0 absent (-1 for an absent record).
int sdcard_check_presence(sdcard_ctrl_t *ctrl);
// The state after a presence check and a look into /proc/mounts.
int sdcard_get_state(sdcard_ctrl_t *ctrl);
// 1 when a card node exists and path (or none: the mount point) is a mounted
// file system with a non-zero block count, else 0.
int sdcard_is_usable(const char *path);
int sdcard_mount(sdcard_ctrl_t *ctrl, const char *target);
int sdcard_unmount(sdcard_ctrl_t *ctrl);
void sdcard_cleanup(sdcard_ctrl_t *ctrl);
// is_mounted from /proc/mounts (0 when unreadable); presence and state untouched.
int sdcard_refresh_mounted(sdcard_ctrl_t *ctrl);
int sdcard_get_capacity(sdcard_ctrl_t *ctrl, sdcard_capacity_t *capacity);

// File operations: paths relative to the mount point; they need is_mounted.
int sdcard_list_dir(sdcard_ctrl_t *ctrl, const char *dir, sdcard_file_list_t *list);
void sdcard_free_list(sdcard_file_list_t *list);
int sdcard_get_file_info(sdcard_ctrl_t *ctrl, const char *path, sdcard_file_info_t *info);
int sdcard_mkdir(sdcard_ctrl_t *ctrl, const char *path, mode_t mode);
int sdcard_rmdir(sdcard_ctrl_t *ctrl, const char *path);
int sdcard_delete_file(sdcard_ctrl_t *ctrl, const char *path);
int sdcard_copy_file(sdcard_ctrl_t *ctrl, const char *source, const char *destination);
int sdcard_move_file(sdcard_ctrl_t *ctrl, const char *source, const char *destination);

// Formats the whole card as FAT32 (fs_name only names it in the log; none = "vfat";
// label none = no label) and leaves it unmounted.
int sdcard_format(sdcard_ctrl_t *ctrl, const char *fs_name, const char *label);
