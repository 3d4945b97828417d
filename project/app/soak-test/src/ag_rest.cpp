// Soak rest note and single instance: the note file's entries for the things this run
// drives, and the locked pid file that keeps a second SoakTest from touching them.
#include "ag_hw.h"
#include "ag_log.h"
#include "rest_note.h"
#include "tools_pid.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#define AG_INSTANCE_ATTEMPTS 3

static struct {
    int fd; // the locked pid file, -1 when none is held
} ag_instance = {-1};

void ag_rest_set(const char *key, const char *rest)
{
    if (rest_note_set(AG_REST_NOTE, key, rest) != 0)
        AG_LOGW("rest: cannot note %s in %s: %s", key, AG_REST_NOTE, strerror(errno));
}

void ag_rest_drop(const char *key)
{
    if (rest_note_drop(AG_REST_NOTE, key) != 0)
        AG_LOGW("rest: cannot drop %s from %s: %s", key, AG_REST_NOTE, strerror(errno));
}

// The file is removed while its lock is still held, so no later instance locks a file
// that is about to go.
static void ag_instance_release()
{
    if (ag_instance.fd < 0)
        return;
    unlink(AG_PID_FILE);
    close(ag_instance.fd);
    ag_instance.fd = -1;
}

static bool ag_same_file(int fd, const char *path)
{
    struct stat held, now;
    return fstat(fd, &held) == 0 && stat(path, &now) == 0 && held.st_dev == now.st_dev && held.st_ino == now.st_ino;
}

int ag_instance_claim()
{
    for (int attempt = 0; attempt < AG_INSTANCE_ATTEMPTS; attempt++) {
        // Close-on-exec: a recorder or player started later must not hold the lock.
        int fd = open(AG_PID_FILE, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            AG_LOGW("main: cannot open %s: %s, running without the single-instance check", AG_PID_FILE,
                    strerror(errno));
            return 0;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int err = errno;
            close(fd);
            if (err == EWOULDBLOCK) {
                AG_LOGE("main: SoakTest is already running (pid=%d), exiting", (int)pid_file_read(AG_PID_FILE));
                return -1;
            }
            AG_LOGW("main: cannot lock %s: %s, running without the single-instance check", AG_PID_FILE,
                    strerror(err));
            return 0;
        }
        // The instance before may have removed the file as it ended: only the file at the
        // path counts.
        if (!ag_same_file(fd, AG_PID_FILE)) {
            close(fd);
            continue;
        }
        if (ftruncate(fd, 0) != 0 || dprintf(fd, "%d\n", (int)getpid()) < 0)
            AG_LOGW("main: cannot write %s: %s", AG_PID_FILE, strerror(errno));
        ag_instance.fd = fd;
        atexit(ag_instance_release);
        return 0;
    }
    AG_LOGW("main: %s keeps changing, running without the single-instance check", AG_PID_FILE);
    return 0;
}
