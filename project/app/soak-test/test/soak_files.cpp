// Reading what the soak core wrote on the simulated board.
#include "soak_files.h"

#include "testkit.h"

#include <cstdint>

// Counts text matches and walks the item list of the vendor storage image.
#define STORE "/dev/vendor_storage"

size_t count_of(const std::string &text, const std::string &needle)
{
    size_t n = 0;
    for (size_t p = 0; (p = text.find(needle, p)) != std::string::npos; p += needle.size())
        n++;
    return n;
}

std::string stored(unsigned id)
{
    std::string image = tk_read_file(STORE), found = "<none>";
    size_t pos = 0;
    // An item is a 16-bit id and a 16-bit length, low byte first, then its data: 05 00 02 00 61 62
    // is item 5, "ab".
    while (pos + 4 <= image.size()) {
        unsigned got = (uint8_t)image[pos] | (uint8_t)image[pos + 1] << 8;
        size_t n = (uint8_t)image[pos + 2] | (uint8_t)image[pos + 3] << 8;
        if (got == id)
            found = image.substr(pos + 4, n);
        pos += 4 + n;
    }
    return found;
}
