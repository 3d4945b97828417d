// SD card checks of the recorder: the built-in operations (block device, mount
// table, statfs), the space check with its log lines and the alive test.
#include "rec_card.h"
#include "rec_log.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/vfs.h>

static int rec_card_mounted(void)
{
    FILE *f = fopen("/proc/mounts", "re");
    if (!f)
        return -1;
    char line[512];
    int found = 0;
    while (!found && fgets(line, sizeof line, f))
        found = strstr(line, REC_SD_MOUNT) != nullptr;
    fclose(f);
    return found;
}

static int rec_card_space(long long *free_mb, long long *blocks)
{
    struct statfs st;
    if (statfs(REC_SD_MOUNT, &st) != 0)
        return -1;
    *free_mb = (long long)((unsigned long long)st.f_bfree * (unsigned long long)st.f_bsize >> 20);
    *blocks = (long long)st.f_blocks;
    return 0;
}

static int rec_card_present(void)
{
    struct stat st;
    return stat("/dev/mmcblk0", &st) == 0 || stat("/dev/mmcblk1", &st) == 0;
}

static const rec_card_ops_t rec_card_builtin = {rec_card_mounted, rec_card_space, rec_card_present};

static struct {
    const rec_card_ops_t *ops;
} rec_card = {&rec_card_builtin};

void rec_card_set_ops(const rec_card_ops_t *ops)
{
    rec_card.ops = ops ? ops : &rec_card_builtin;
}

const rec_card_ops_t *rec_card_ops(void)
{
    return rec_card.ops;
}

// A pulled card leaves its mount behind, so the block device must be there too:
// without it the card counts as not mounted.
int sd_space_state(long long *free_mb)
{
    int mounted = rec_card.ops->mounted();
    if (mounted == 1 && rec_card.ops->present() != 1)
        mounted = 0;
    if (mounted <= 0)
        return mounted == 0 ? REC_CARD_NOT_MOUNTED : REC_CARD_NO_MOUNTS;
    long long blocks = 0;
    if (rec_card.ops->space(free_mb, &blocks) != 0)
        return REC_CARD_STATFS;
    return *free_mb < REC_MIN_FREE_MB ? REC_CARD_LOW : REC_CARD_OK;
}

void sd_space_log(int state, long long free_mb)
{
    if (state == REC_CARD_NOT_MOUNTED)
        rec_err(REC_TAG_MUX, "SD card not mounted at %s\n", REC_SD_MOUNT);
    else if (state == REC_CARD_STATFS)
        rec_err(REC_TAG_MUX, "statfs(%s) failed\n", REC_SD_MOUNT);
    else if (state == REC_CARD_LOW)
        rec_err(REC_TAG_MUX, "SD card free space %lld MB < %d MB\n", free_mb, REC_MIN_FREE_MB);
}

int sd_space_ok(void)
{
    long long free_mb = 0;
    int state = sd_space_state(&free_mb);
    sd_space_log(state, free_mb);
    return state == REC_CARD_OK ? 0 : -1;
}

int sd_alive(void)
{
    long long free_mb = 0, blocks = 0;
    return rec_card.ops->present() == 1 && rec_card.ops->mounted() == 1 &&
           rec_card.ops->space(&free_mb, &blocks) == 0 && blocks != 0;
}
