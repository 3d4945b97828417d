// Text helpers of the soak reports and the crash log's header.
#include "ag_text.h"

#include <cstdint>
#include <cstring>

// Makes text fit for JSON, file names and fixed buffers, and builds the crash header. The first
// two return new strings and take null as empty. The crash header avoids them and snprintf,
// formatting into the caller's buffer through crash_text_t, because it must work inside a signal
// handler.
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

namespace {
// Appends to a fixed buffer, dropping what does not fit.
struct crash_text_t {
    char *buf;
    size_t size, len;
    void put(char c)
    {
        // Keeps len at most size - 1, which leaves room for the NUL that ag_crash_header adds.
        if (len + 1 < size)
            buf[len++] = c;
    }
    void put(const char *text)
    {
        while (*text)
            put(*text++);
    }
    void put_int(int v)
    {
        char digits[12];
        int n = 0;
        // Negating as unsigned also handles the lowest int, whose positive value does not fit in
        // an int.
        unsigned int u = v < 0 ? 0u - (unsigned int)v : (unsigned int)v;
        do {
            digits[n++] = (char)('0' + u % 10);
            u /= 10;
        } while (u);
        if (v < 0)
            put('-');
        // The digits were produced lowest first, so they are put out backwards.
        while (n)
            put(digits[--n]);
    }
    void put_addr(const void *addr)
    {
        uintptr_t u = (uintptr_t)addr;
        if (!u) {
            put("(nil)");
            return;
        }
        char digits[2 * sizeof u];
        int n = 0;
        for (; u; u >>= 4)
            digits[n++] = "0123456789abcdef"[u & 15];
        put("0x");
        while (n)
            put(digits[--n]);
    }
};
} // namespace

size_t ag_crash_header(char *buf, size_t size, int sig, const void *addr, int stage)
{
    if (!buf || size == 0)
        return 0;
    crash_text_t t{buf, size, 0};
    t.put("=== SoakTest CRASH sig=");
    t.put_int(sig);
    t.put(" addr=");
    t.put_addr(addr);
    t.put(" stage=");
    t.put_int(stage);
    t.put(" ===\n");
    buf[t.len] = '\0';
    return t.len;
}
