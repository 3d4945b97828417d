// The top-level box walk of an MP4 file: 32-bit sizes, 64-bit sizes and offsets,
// at most 32 boxes, looking for "ftyp" and "moov"; and the walk to the last whole
// fragment of a cut recording.
#include "mp4_check.h"

#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static_assert(sizeof(off_t) == 8, "box offsets need 64-bit file offsets");

static uint64_t mp4_be(const unsigned char *p, int n)
{
    uint64_t v = 0;
    for (int i = 0; i < n; i++)
        v = v << 8 | p[i];
    return v;
}

int mp4_walk_fd(int fd, int want)
{
    int found = 0;
    int64_t off = 0;
    for (int i = 0; i < MP4_MAX_BOXES; i++) {
        unsigned char h[16];
        if (pread(fd, h, 8, (off_t)off) != 8)
            break;
        uint64_t size = mp4_be(h, 4);
        if (size == 0)
            break;
        if (size == 1) {
            if (pread(fd, h + 8, 8, (off_t)(off + 8)) != 8)
                break;
            size = mp4_be(h + 8, 8);
            if (size == 0 || size > (uint64_t)INT64_MAX)
                break;
        }
        if (memcmp(h + 4, "ftyp", 4) == 0)
            found |= MP4_BOX_FTYP;
        else if (memcmp(h + 4, "moov", 4) == 0)
            found |= MP4_BOX_MOOV;
        if ((found & want) == want)
            break;
        if (size > (uint64_t)(INT64_MAX - off))
            break; // the next offset would not be positive
        off += (int64_t)size;
    }
    return found;
}

// A finished recording ends with its fragment index: "mfra", whose last box "mfro"
// holds the index's size.
static bool mp4_ends_with_index(int fd, int64_t size)
{
    unsigned char t[16], m[8];
    if (size < 24 || pread(fd, t, 16, (off_t)(size - 16)) != 16 || mp4_be(t, 4) != 16 || memcmp(t + 4, "mfro", 4))
        return false;
    const int64_t index = (int64_t)mp4_be(t + 12, 4);
    return index >= 24 && index <= size && pread(fd, m, 8, (off_t)(size - index)) == 8 &&
           (int64_t)mp4_be(m, 4) == index && memcmp(m + 4, "mfra", 4) == 0;
}

int64_t mp4_kept_length_fd(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    const int64_t size = (int64_t)st.st_size;
    if (mp4_ends_with_index(fd, size))
        return size;
    int64_t off = 0, kept = 0;
    bool fragmented = false;
    for (int i = 0; off < size; i++) {
        if (i == MP4_MAX_KEPT_WALK)
            return size;
        const int64_t left = size - off;
        unsigned char h[16];
        if (left < 8)
            return fragmented ? kept : off; // a torn header is no box to anyone
        if (pread(fd, h, 8, (off_t)off) != 8)
            return -1;
        const bool moof = memcmp(h + 4, "moof", 4) == 0;
        fragmented |= moof;
        uint64_t box = mp4_be(h, 4);
        if (box == 1) {
            if (left < 16)
                return fragmented ? kept : off;
            if (pread(fd, h + 8, 8, (off_t)(off + 8)) != 8)
                return -1;
            box = mp4_be(h + 8, 8);
            if (box < 16)
                return size;
        } else if (box == 0) {
            box = (uint64_t)left; // the box runs to the end of the file
        } else if (box < 8) {
            return size;
        }
        if (box > (uint64_t)left)
            break; // a torn box
        off += (int64_t)box;
        if (!moof)
            kept = off; // a fragment header counts with the media data after it
    }
    return fragmented ? kept : size;
}

int mp4_walk_path(const char *path, int want)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int found = mp4_walk_fd(fd, want);
    close(fd);
    return found;
}

int mp4_name_ok(const char *name)
{
    return strchr(name, '~') ? 0 : 1;
}
