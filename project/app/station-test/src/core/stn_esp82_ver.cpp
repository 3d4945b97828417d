/*
 * Turns one line of tool output into a bare version text: it first picks the source range, quoted
 * text or whole line, then clamps and copies it.
 */
#include "stn_esp82_ver.h"

#include <cstring>

#define STN_ESP82_BLANK "(empty/blank)"
#define STN_ESP82_READ_FAILED "read failed"

void stn_esp82_version(const char *line, char *out, size_t size)
{
    out[0] = '\0';
    // One byte stays for the terminator, so size must be at least 1; a 16-byte buffer takes 15
    // characters.
    size_t cap = size - 1 < 63 ? size - 1 : 63;
    const char *open = strchr(line, '"');
    const char *close = open ? strchr(open + 1, '"') : nullptr;
    const char *from = line;
    size_t n = strcspn(line, "\r\n");
    if (close) {
        from = open + 1;
        n = (size_t)(close - from);
        if (n == strlen(STN_ESP82_BLANK) && memcmp(from, STN_ESP82_BLANK, n) == 0)
            return;
    } else {
        size_t k = strlen(STN_ESP82_READ_FAILED);
        if (n >= k && memcmp(line + n - k, STN_ESP82_READ_FAILED, k) == 0)
            return;
    }
    n = n < cap ? n : cap;
    memcpy(out, from, n);
    out[n] = '\0';
}
