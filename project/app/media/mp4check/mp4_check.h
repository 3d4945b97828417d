// MP4 acceptance rule of the recordings, shared by the recorder's clean-up and the
// player's preflight: size, name, and a walk over the top-level boxes; and the
// length of a cut recording's whole fragments.
#pragma once
#include <stdint.h>

#define MP4_MIN_BYTES 65536
#define MP4_MAX_BOXES 32
#define MP4_MAX_KEPT_WALK 131072 // top-level boxes the kept-length walk reads at most

enum {
    MP4_BOX_FTYP = 1,
    MP4_BOX_MOOV = 2,
};

// Walks at most MP4_MAX_BOXES top-level boxes from offset 0 and returns the set of
// MP4_BOX_* met, stopping once every box of want was met. Offsets and sizes are
// 64-bit: a 64-bit box size (size field 1) counts as long as it keeps the next
// offset positive. A size of 0, a failed read or a short header end the walk.
int mp4_walk_fd(int fd, int want);
// The length to keep of a recording cut while it was written: the offset after its
// last complete top-level box, less a last fragment header ("moof") without its
// media data, so that every fragment kept is whole. A file without fragments loses
// only a torn box header. The file's size for a file that ends with its fragment
// index or in a whole box, for boxes that cannot be walked and past
// MP4_MAX_KEPT_WALK boxes; -1 on a read error.
int64_t mp4_kept_length_fd(int fd);
// The same on a path; -1 when the file cannot be opened.
int mp4_walk_path(const char *path, int want);
// 1 when name has no '~' (a name the FAT file system damaged), else 0.
int mp4_name_ok(const char *name);
