// The recorder's log file /userdata/rec_debug.log: standard output and error go
// there, line-buffered, and it starts afresh once it has reached 1 MiB.
#include "rec_daemon.h"
#include "rec_log.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fdio.h"

// Standard output and error into a truncated log file; -1 when it cannot be opened.
static int rec_logfile_redirect(void)
{
    int fd = open(REC_LOG_FILE, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    fdio_take_stdio(fd, _IOLBF);
    return 0;
}

void rec_logfile_open(void)
{
    if (rec_logfile_redirect() != 0) {
        rec_err(REC_TAG_MAIN, "cannot open %s for logging, using console\n", REC_LOG_FILE);
        return;
    }
    rec_log(REC_TAG_MAIN, "=== LOG START (pid=%d, log=%s) ===\n", (int)getpid(), REC_LOG_FILE);
}

void rec_logfile_check(void)
{
    struct stat st;
    if (stat(REC_LOG_FILE, &st) != 0 || st.st_size < REC_LOG_MAX_BYTES)
        return;
    if (rec_logfile_redirect() == 0)
        rec_log(REC_TAG_MAIN, "=== LOG TRUNCATED (was %lld bytes) ===\n", (long long)st.st_size);
}
