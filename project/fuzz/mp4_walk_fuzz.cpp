// MP4 acceptance walk over a file's top-level boxes: the input is the file. The walk
// reports only the boxes it knows, and stopping at the first box wanted never reports
// more than the whole walk; the length kept of a cut recording is within the file.
#include "mp4_check.h"
#include "fuzz_support.h"

#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int fd = fuzz_memfd(data, size);
    if (fd < 0)
        return 0;
    int both = mp4_walk_fd(fd, MP4_BOX_FTYP | MP4_BOX_MOOV);
    int first = mp4_walk_fd(fd, MP4_BOX_FTYP);
    int by_path = mp4_walk_path(fuzz_fd_path(fd), MP4_BOX_FTYP | MP4_BOX_MOOV);
    int64_t kept = mp4_kept_length_fd(fd);
    close(fd);
    if ((both & ~(MP4_BOX_FTYP | MP4_BOX_MOOV)) != 0 || (first & ~both) != 0 || by_path != both)
        abort();
    if (kept < 0 || kept > (int64_t)size)
        abort();
    return 0;
}
