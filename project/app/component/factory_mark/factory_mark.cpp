// The factory programs' start mark: a touch of an empty file and a stat of its time.
#include "factory_mark.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int factory_mark_touch(const char *file)
{
    int fd = open(file, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    int rc = futimens(fd, nullptr);
    int err = errno;
    close(fd);
    errno = err;
    return rc;
}

int factory_mark_time(const char *file, struct timespec *when)
{
    struct stat st;
    if (stat(file, &st) != 0)
        return -1;
    *when = st.st_mtim;
    return 0;
}
