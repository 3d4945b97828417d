// The menu program's log file: rotation to "%s.old" past 256 KiB, the start line, and
// standard output and error redirected into it.
#include "main_log.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

void main_log_rotate(const char *path, long max_bytes)
{
    struct stat st;
    if (stat(path, &st) != 0 || st.st_size <= max_bytes)
        return;
    std::string old = std::string(path) + ".old";
    rename(path, old.c_str());
}

int main_log_open(const char *path, long max_bytes)
{
    main_log_rotate(path, max_bytes);
    FILE *log = fopen(path, "a");
    if (!log)
        return -1;
    time_t now = time(nullptr);
    fprintf(log, "\n=== %s", ctime(&now));
    fflush(log);
    fflush(stdout);
    fflush(stderr);
    dup2(fileno(log), STDOUT_FILENO);
    dup2(fileno(log), STDERR_FILENO);
    fclose(log);
    return 0;
}
