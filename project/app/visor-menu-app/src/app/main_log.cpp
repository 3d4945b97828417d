// The menu program's log file: rotation to "%s.old" past 256 KiB, the start line, and
// standard output and error redirected into it.
#include "main_log.h"

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "fdio.h"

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
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND, 0666);
    if (fd < 0)
        return -1;
    time_t now = time(nullptr);
    dprintf(fd, "\n=== %s", ctime(&now));
    fdio_take_stdio(fd, -1);
    return 0;
}
