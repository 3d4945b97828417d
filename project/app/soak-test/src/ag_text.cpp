// Text helpers of the soak reports.
#include "ag_text.h"

#include <cstring>

std::string ag_json_safe(const char *text)
{
    std::string out = text ? text : "";
    for (char &c : out) {
        if (c == '"')
            c = '\'';
        else if (c == '\\')
            c = '/';
        else if ((unsigned char)c < 0x20)
            c = ' ';
    }
    return out;
}

static bool name_char_kept(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

std::string ag_name_safe(const char *text)
{
    std::string out;
    for (const char *p = text ? text : ""; *p; p++) {
        // A multi-byte UTF-8 character becomes one '_': its continuation bytes are dropped.
        if (((unsigned char)*p & 0xC0) == 0x80 && p != text && ((unsigned char)p[-1] & 0x80))
            continue;
        out += name_char_kept(*p) ? *p : '_';
    }
    return out;
}

void ag_copy_utf8(char *dst, size_t size, const char *src)
{
    if (!dst || size == 0)
        return;
    size_t n = src ? strlen(src) : 0;
    if (n >= size) {
        n = size - 1;
        // Back off continuation bytes so no character is cut in half.
        while (n > 0 && ((unsigned char)src[n] & 0xC0) == 0x80)
            n--;
    }
    if (n)
        memcpy(dst, src, n);
    dst[n] = '\0';
}
