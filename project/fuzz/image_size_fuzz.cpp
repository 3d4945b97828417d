// Picture files as the menu's loader reads them: the input is the file. Its type is
// sniffed, its size probed from the header and checked, then it is decoded. A decoded
// picture has the probed size, within the side and area limits.
#include "image_decode.h"
#include "fuzz_support.h"

#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int fd = fuzz_memfd(data, size);
    if (fd < 0)
        return 0;
    const char *path = fuzz_fd_path(fd);
    int type = image_sniff(path);
    int pw = 0, ph = 0;
    int probed = image_probe_size(path, &pw, &ph);
    if (type != IMAGE_TYPE_OTHER && probed == 0) {
        uint8_t *pixels = nullptr;
        int w = 0, h = 0;
        int rc = type == IMAGE_TYPE_PNG ? image_decode_png(path, &pixels, &w, &h)
                                        : image_decode_jpeg(path, &pixels, &w, &h);
        if (rc == 0) {
            if (!pixels || w != pw || h != ph || w < 1 || h < 1 || w > IMAGE_MAX_SIDE || h > IMAGE_MAX_SIDE ||
                (uint64_t)w * (uint64_t)h > IMAGE_MAX_PIXELS)
                abort();
            free(pixels);
        }
    }
    close(fd);
    return 0;
}
