// The player's preflight on the 64-bit MP4 walk and its SD card check.
#include "player_checks.h"

#include "blockdev.h"
#include "mp4_check.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

int player_preflight(const char *path, long long size)
{
    if (size < MP4_MIN_BYTES) {
        printf("dvr_player: %s is %lld bytes (< %u KB), refusing\n", path, size, MP4_MIN_BYTES / 1024u);
        return -1;
    }
    const char *slash = strrchr(path, '/');
    if (!mp4_name_ok(slash ? slash + 1 : path)) {
        printf("dvr_player: %s has FAT-corrupted name (contains '~'), refusing\n", path);
        return -1;
    }
    int seen = mp4_walk_path(path, MP4_BOX_FTYP | MP4_BOX_MOOV);
    if (seen < 0 || !(seen & MP4_BOX_FTYP)) {
        printf("dvr_player: %s has no ftyp box, refusing\n", path);
        return -1;
    }
    if (!(seen & MP4_BOX_MOOV)) {
        printf("dvr_player: %s has no moov box (incomplete/corrupt), refusing\n", path);
        return -1;
    }
    printf("dvr_player: preflight OK (%s, %lld bytes, ftyp+moov)\n", path, size);
    return 0;
}

int player_sd_alive(void)
{
    // A pulled card leaves its mount behind: its block device is what goes.
    struct stat st;
    if (stat("/dev/mmcblk0", &st) != 0 && stat("/dev/mmcblk1", &st) != 0)
        return 0;
    FILE *f = fopen("/proc/mounts", "re");
    if (!f)
        return 0;
    char line[512];
    bool mounted = false;
    while (!mounted && fgets(line, sizeof line, f))
        mounted = strstr(line, PLAYER_SD_MOUNT) != nullptr;
    fclose(f);
    struct statvfs vfs;
    return mounted && blockdev_statvfs(PLAYER_SD_MOUNT, &vfs) == 0 && vfs.f_blocks != 0;
}

int player_on_card(const char *path)
{
    return strncmp(path, PLAYER_SD_MOUNT, strlen(PLAYER_SD_MOUNT)) == 0;
}
