// Station-test log lines: prefix, text and newline go out in one write and are flushed,
// so lines from the link thread and the screens' threads never interleave.
#include "stn_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

static void stn_log_put(FILE *stream, const char *prefix, const char *fmt, va_list ap)
{
    char line[1024];
    size_t n = strlen(prefix);
    memcpy(line, prefix, n);
    // One byte is held back for the newline. After the 9-character prefix vsnprintf gets 1014
    // bytes, so at most 1013 characters of text fit.
    int w = vsnprintf(line + n, sizeof line - n - 1, fmt, ap);
    // vsnprintf returns the length it wanted, not what it stored, so a cut text is clamped to
    // 1013; a negative result leaves the prefix alone.
    if (w > 0)
        n += (size_t)w < sizeof line - n - 1 ? (size_t)w : sizeof line - n - 2;
    // Tested after the clamp, so a text that lost its own newline to the cut still ends its line.
    if (line[n - 1] != '\n')
        line[n++] = '\n';
    fwrite(line, 1, n, stream);
    fflush(stream);
}

void stn_log_i(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    stn_log_put(stdout, "[STN][I] ", fmt, ap);
    va_end(ap);
}

void stn_log_w(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    stn_log_put(stderr, "[STN][W] ", fmt, ap);
    va_end(ap);
}

void stn_log_e(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    stn_log_put(stderr, "[STN][E] ", fmt, ap);
    va_end(ap);
}

char *stn_hex(const void *data, unsigned long n, unsigned long max, char *out, unsigned long out_size)
{
    const unsigned char *p = (const unsigned char *)data;
    unsigned long used = 0;
    if (out_size == 0)
        return out;
    out[0] = '\0';
    // Each step needs three characters plus the terminator, hence the 4; a small buffer ends the
    // output after a whole byte.
    for (unsigned long i = 0; i < n && i < max && used + 4 <= out_size; i++)
        used += (unsigned long)snprintf(out + used, out_size - used, "%02X ", p[i]);
    if (n > max && used + 4 <= out_size)
        snprintf(out + used, out_size - used, "...");
    return out;
}
