// Recording file names: YYMMDD_HHMM_NNN.mp4 in local time, NNN one more than the
// largest number already used after the same prefix.
#include "rec_mux.h"

#include <ctype.h>
#include <dirent.h>
#include <stdio.h>
#include <string.h>

enum { REC_NAME_MAX_DIGITS = 9 };

static int rec_name_number(const char *rest)
{
    int n = 0;
    for (int i = 0; i < REC_NAME_MAX_DIGITS && isdigit((unsigned char)rest[i]); i++)
        n = n * 10 + (rest[i] - '0');
    return n;
}

int rec_name_next(const char *dir, time_t when, char *path, size_t size)
{
    struct tm tm;
    localtime_r(&when, &tm);
    char prefix[32];
    snprintf(prefix, sizeof prefix, "%02d%02d%02d_%02d%02d_", tm.tm_year % 100, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
             tm.tm_min);
    int next = 1;
    if (DIR *d = opendir(dir)) {
        size_t plen = strlen(prefix);
        while (struct dirent *e = readdir(d)) {
            if (strncmp(e->d_name, prefix, plen) != 0)
                continue;
            int n = rec_name_number(e->d_name + plen);
            if (n >= next)
                next = n + 1;
        }
        closedir(d);
    }
    int len = snprintf(path, size, "%s/%s%03d.%s", dir, prefix, next, "mp4");
    return len > 0 && (size_t)len < size ? 0 : -1;
}
