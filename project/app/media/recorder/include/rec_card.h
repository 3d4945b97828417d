// SD card checks of the recorder: the card's block device, its line in the mount
// table and its free space. The checks go through one table of operations so
// that the SD card control component can take their place.
#pragma once

#define REC_SD_MOUNT "/mnt/sdcard"
#define REC_MIN_FREE_MB 100

typedef struct {
    // 1 when a line of /proc/mounts names the mount point, 0 when none does,
    // -1 when the mount table cannot be read.
    int (*mounted)(void);
    // statfs of the mount point: free megabytes (free blocks x block size / 2^20)
    // and the block count. 0, or -1 when statfs fails.
    int (*space)(long long *free_mb, long long *blocks);
    // 1 when /dev/mmcblk0 or /dev/mmcblk1 exists.
    int (*present)(void);
} rec_card_ops_t;

// null: the built-in checks above.
void rec_card_set_ops(const rec_card_ops_t *ops);
const rec_card_ops_t *rec_card_ops(void);

// What keeps a recording from starting on the card, REC_CARD_OK when nothing does.
enum {
    REC_CARD_OK = 0,
    REC_CARD_NO_MOUNTS,   // the mount table cannot be read
    REC_CARD_NOT_MOUNTED, // no card at the mount point (a pulled card's mount counts as none)
    REC_CARD_STATFS,      // statfs fails
    REC_CARD_LOW,         // under REC_MIN_FREE_MB free
};
// The card's state for a start, silently; free_mb gets the free megabytes when known.
int sd_space_state(long long *free_mb);
// The log line of a state other than REC_CARD_OK (none for REC_CARD_NO_MOUNTS).
void sd_space_log(int state, long long free_mb);
// Card there, mounted and at least REC_MIN_FREE_MB free, else the failure's log
// line and -1.
int sd_space_ok(void);
// 1 when the card is there, mounted, and statfs reports blocks; else 0. Silent.
int sd_alive(void);
