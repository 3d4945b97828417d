// Log lines on standard output, asserts that stop the program, and memory from the
// C heap.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lv_internal.h"

static const char *const log_level_names[] = {"Trace", "Info", "Warn", "Error", "User"};

void _lv_log_add(int level, const char *file, int line, const char *func, const char *format, ...)
{
    if(level < LV_LOG_LEVEL || level >= LV_LOG_LEVEL_NONE) return;
    char msg[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(msg, sizeof(msg), format, ap);
    va_end(ap);
    const char *base = strrchr(file, '/');
    printf("[%s]\t%s: %s \t(in %s line #%d)\n", log_level_names[level], func, msg, base ? base + 1 : file, line);
    fflush(stdout);
}

void _lv_assert_fail(const char *what, const char *file, int line)
{
    const char *base = strrchr(file, '/');
    fprintf(stderr, "[Error]\tlvgl assert failed: %s \t(in %s line #%d)\n", what, base ? base + 1 : file, line);
    fflush(stderr);
    abort();
}

void *lv_mem_alloc(size_t size) { return malloc(size ? size : 1); }
void *lv_mem_realloc(void *p, size_t size) { return realloc(p, size ? size : 1); }
void lv_mem_free(void *p) { free(p); }
