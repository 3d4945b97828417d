// Thumbnail cache naming: FNV-1a 64 of the recording's file name, "%016llx", and the
// valid-file rule (exactly 82944 bytes).
#include "thumbnails.h"

#include <cstdio>
#include <sys/stat.h>

std::string thumb_key(const char *file_name)
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (const unsigned char *p = (const unsigned char *)file_name; *p; p++) {
        h ^= *p;
        h *= 0x100000001B3ull;
    }
    char key[THUMB_KEY_LEN + 1];
    snprintf(key, sizeof(key), "%016llx", (unsigned long long)h);
    return key;
}

std::string thumb_cache_path(const std::string &key) { return THUMB_DIR "/" + key + ".bgra"; }

bool thumb_cache_valid(const std::string &key)
{
    struct stat st;
    return stat(thumb_cache_path(key).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == THUMB_BYTES;
}
