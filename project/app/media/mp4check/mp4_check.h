// MP4 acceptance rule of the recordings, shared by the recorder's clean-up and the
// player's preflight: size, name, and a walk over the top-level boxes.
#pragma once

#define MP4_MIN_BYTES 65536
#define MP4_MAX_BOXES 32

enum {
    MP4_BOX_FTYP = 1,
    MP4_BOX_MOOV = 2,
};

// Walks at most MP4_MAX_BOXES top-level boxes from offset 0 and returns the set of
// MP4_BOX_* met, stopping once every box of want was met. Offsets and sizes are
// 64-bit: a 64-bit box size (size field 1) counts as long as it keeps the next
// offset positive. A size of 0, a failed read or a short header end the walk.
int mp4_walk_fd(int fd, int want);
// The same on a path; -1 when the file cannot be opened.
int mp4_walk_path(const char *path, int want);
// 1 when name has no '~' (a name the FAT file system damaged), else 0.
int mp4_name_ok(const char *name);
