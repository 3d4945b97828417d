// Boot clean-up of the card's video folder: orphans under 64 KiB, names the FAT
// file system damaged, and files without a "moov" box are removed; a recording
// cut inside a fragment is cut back to its whole fragments (at most 50 recordings
// examined, once per process).
#include "rec_log.h"
#include "rec_mux.h"

#include "mp4_check.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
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

// A recording cut while it was written (a kill, a power cut, a full card) can end
// inside a fragment, which leaves it unreadable or claiming frames it lacks: it is
// cut back to its whole fragments. The size the file has afterwards.
static long long rec_cleanup_cut_torn_end(const char *path, long long size)
{
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return size;
    const int64_t kept = mp4_kept_length_fd(fd);
    if (kept >= 0 && kept < size) {
        if (ftruncate(fd, (off_t)kept) == 0) {
            rec_log(REC_TAG_MUX, "cleanup: truncating torn recording %s (size=%lld, kept=%lld)\n", path, size,
                    (long long)kept);
            size = kept;
        } else {
            rec_err(REC_TAG_MUX, "cleanup: truncate(%s) failed: %s\n", path, strerror(errno));
        }
    }
    close(fd);
    return size;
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
        if (size >= MP4_MIN_BYTES && mp4_name_ok(e->d_name) && rec_cleanup_has_moov(path)) {
            size = rec_cleanup_cut_torn_end(path, size);
            if (size >= MP4_MIN_BYTES)
                continue; // a recording, kept
        }
        if (size < MP4_MIN_BYTES)
            rec_log(REC_TAG_MUX, "cleanup: removing orphan %s (%lld bytes)\n", path, size);
        else if (!mp4_name_ok(e->d_name))
            rec_log(REC_TAG_MUX, "cleanup: removing FAT-corrupted file %s (size=%lld)\n", path, size);
        else
            rec_log(REC_TAG_MUX, "cleanup: removing corrupt file (no moov) %s (size=%lld)\n", path, size);
        if (unlink(path) == 0)
            removed++;
        else
            rec_err(REC_TAG_MUX, "cleanup: unlink(%s) failed: %s\n", path, strerror(errno));
    }
    closedir(d);
    if (examined > 0)
        rec_log(REC_TAG_MUX, "cleanup: scanned %d files, removed %d orphans\n", examined, removed);
}
