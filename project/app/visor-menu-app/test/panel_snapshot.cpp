// The board's panels as a program test sees them.
#include "panel_snapshot.h"

#include "testkit.h"

#include <cstdint>
#include <cstdlib>
#include <png.h>
#include <unistd.h>
#include <vector>

// Reads single pixels out of PNG files and polls board snapshots until a pixel has, or has lost, a
// given colour. snapshot_wait repeats snapshot_pixel, which has the board write the file and then
// decodes it with png_pixel; -1 marks a failed read throughout.
long png_pixel(const std::string &file, int x, int y)
{
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, file.c_str()))
        return -1;
    img.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
    // The read comes first in this condition because it also releases what libpng holds for img,
    // even when the coordinates are then refused.
    if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr) || x < 0 || y < 0 ||
        (png_uint_32)x >= img.width || (png_uint_32)y >= img.height)
        return -1;
    const uint8_t *p = &rgb[((size_t)y * img.width + x) * 3];
    return (long)p[0] << 16 | p[1] << 8 | p[2];
}

// The video output carries 16-bit colour (5-6-5): a channel may be up to 8 off.
bool near_colour(long got, long want)
{
    for (int shift : {0, 8, 16})
        if (got < 0 || std::abs((int)((got >> shift) & 0xFF) - (int)((want >> shift) & 0xFF)) > 8)
            return false;
    return true;
}

long snapshot_pixel(const std::string &file, int x, int y)
{
    std::string reply = tk_board("snapshot " + file);
    return reply.rfind("OK", 0) == 0 ? png_pixel(file, x, y) : -1;
}

bool snapshot_wait(const std::string &file, int x, int y, long want, bool differ)
{
    for (int waited = 0; waited < TK_WAIT_MS; waited += 100) {
        long got = snapshot_pixel(file, x, y);
        // A failed snapshot is not near any colour, so without the got >= 0 test it would pass as
        // a difference.
        if (got >= 0 && near_colour(got, want) != differ)
            return true;
        usleep(100 * 1000);
    }
    return false;
}
