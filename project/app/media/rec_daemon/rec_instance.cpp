// One vq_rec_daemon at a time: the pid file /var/run/vq_rec_daemon.pid, held under
// an exclusive lock for the process's life. A second instance finds the lock taken,
// or a pid file it cannot open, and leaves before it touches the log, the marker, the
// OSD or the card; a killed instance leaves its file without the lock, so the next
// one starts.
#include "rec_daemon.h"
#include "rec_log.h"
#include "tools_pid.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

enum { REC_INSTANCE_ATTEMPTS = 3 };

static struct {
    int fd; // the locked pid file, -1 when none is held
} rec_instance = {-1};

// Removes the pid file while its lock is still held, so that no later instance
// locks a file that is about to go.
static void rec_instance_release(void)
{
    if (rec_instance.fd < 0)
        return;
    unlink(REC_PID_FILE);
    close(rec_instance.fd);
    rec_instance.fd = -1;
}

static bool rec_same_file(int fd, const char *path)
{
    struct stat held, now;
    return fstat(fd, &held) == 0 && stat(path, &now) == 0 && held.st_dev == now.st_dev && held.st_ino == now.st_ino;
}

int rec_instance_claim(void)
{
    for (int attempt = 0; attempt < REC_INSTANCE_ATTEMPTS; attempt++) {
        int fd = open(REC_PID_FILE, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            const int err = errno;
            // Only a board without the folder has no place for the check at all; a
            // file that cannot be opened (a planted link, a folder) could hide a
            // recorder that runs.
            struct stat dir;
            if (err == ENOENT && stat(REC_PID_DIR, &dir) != 0 && errno == ENOENT) {
                rec_err(REC_TAG_MAIN, "cannot open %s: %s, running without the single-instance check\n",
                        REC_PID_FILE, strerror(err));
                return 0;
            }
            rec_err(REC_TAG_MAIN, "cannot open %s: %s, exiting\n", REC_PID_FILE, strerror(err));
            return -1;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            close(fd);
            if (err == EWOULDBLOCK) {
                rec_err(REC_TAG_MAIN, "another vq_rec_daemon is running (pid=%d), exiting\n",
                        (int)pid_file_read(REC_PID_FILE));
                return -1;
            }
            rec_err(REC_TAG_MAIN, "cannot lock %s: %s, running without the single-instance check\n", REC_PID_FILE,
                    strerror(err));
            return 0;
        }
        // The instance before this one may have removed the file as it ended: only
        // the file at the path counts.
        if (!rec_same_file(fd, REC_PID_FILE)) {
            close(fd);
            continue;
        }
        if (ftruncate(fd, 0) != 0 || dprintf(fd, "%d\n", (int)getpid()) < 0)
            rec_err(REC_TAG_MAIN, "cannot write %s: %s\n", REC_PID_FILE, strerror(errno));
        rec_instance.fd = fd;
        atexit(rec_instance_release);
        return 0;
    }
    rec_err(REC_TAG_MAIN, "%s keeps changing, running without the single-instance check\n", REC_PID_FILE);
    return 0;
}
