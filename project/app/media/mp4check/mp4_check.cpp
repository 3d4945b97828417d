// The top-level box walk of an MP4 file: 32-bit sizes, 64-bit sizes and offsets,
// at most 32 boxes, looking for "ftyp" and "moov".
#include "mp4_check.h"

#include <fcntl.h>
#include <stdint.h>
#include <string.h>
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
