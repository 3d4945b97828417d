// Boot clean-up of the card's video folder: orphans under 64 KiB, names the FAT
// file system damaged, and files without a "moov" box are removed (at most 50
// recordings examined, once per process).
#include "rec_log.h"
#include "rec_mux.h"

#include "mp4_check.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { REC_CLEANUP_MAX_FILES = 50 };

static struct {
    bool done;
} rec_cleanup;

static bool rec_cleanup_is_mp4(const char *name)
{
    const char *dot = strrchr(name, '.');
    return dot && strcmp(dot + 1, "mp4") == 0;
}

// False also when the file cannot be opened.
static bool rec_cleanup_has_moov(const char *path)
{
    int found = mp4_walk_path(path, MP4_BOX_MOOV);
    return found > 0 && (found & MP4_BOX_MOOV);
}

void mux_boot_cleanup(void)
{
    if (rec_cleanup.done)
        return;
    rec_cleanup.done = true;
    DIR *d = opendir(REC_VIDEO_DIR);
    if (!d)
        return;
    int examined = 0, removed = 0;
    while (examined < REC_CLEANUP_MAX_FILES) {
        struct dirent *e = readdir(d);
        if (!e)
            break;
        if (!rec_cleanup_is_mp4(e->d_name))
            continue;
        char path[512];
        snprintf(path, sizeof path, "%s/%s", REC_VIDEO_DIR, e->d_name);
        struct stat st;
        if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
            continue; // a folder named like a recording is none
        examined++;
        long long size = (long long)st.st_size;
        if (size < MP4_MIN_BYTES)
            rec_log(REC_TAG_MUX, "cleanup: removing orphan %s (%lld bytes)\n", path, size);
        else if (!mp4_name_ok(e->d_name))
            rec_log(REC_TAG_MUX, "cleanup: removing FAT-corrupted file %s (size=%lld)\n", path, size);
        else if (!rec_cleanup_has_moov(path))
            rec_log(REC_TAG_MUX, "cleanup: removing corrupt file (no moov) %s (size=%lld)\n", path, size);
        else
            continue;
        if (unlink(path) == 0)
            removed++;
        else
            rec_err(REC_TAG_MUX, "cleanup: unlink(%s) failed: %s\n", path, strerror(errno));
    }
    closedir(d);
    if (examined > 0)
        rec_log(REC_TAG_MUX, "cleanup: scanned %d files, removed %d orphans\n", examined, removed);
}
