// vq_devctl's storage actions: the SD card format (umount, then mkfs.vfat, run from
// fixed argument vectors without a shell) and the reset of the menu's settings.
#include "devctl_daemon.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

extern char **environ;

// Runs argv (searched on PATH) and waits; its exit code, 128 + signal, or 127 when it
// cannot be started. quiet sends its standard error to /dev/null.
static int devctl_run(const char *const argv[], bool quiet)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The daemon ignores SIGPIPE; the tools it runs get the default back.
    sigset_t def;
    sigemptyset(&def);
    sigaddset(&def, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &def);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &actions, &attr, const_cast<char *const *>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        syslog(LOG_ERR, "format_sdcard: cannot start %s: %s", argv[0], strerror(rc));
        return 127;
    }
    int status;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return 127;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 127;
}

int devctl_format_sdcard()
{
    static const char *const umount_argv[] = {"umount", DEVCTL_SD_MOUNT_POINT, nullptr};
    static const char *const mkfs_argv[] = {"mkfs.vfat", DEVCTL_SD_DEVICE, nullptr};
    // An unmounted card is fine: only the file system's creation counts.
    devctl_run(umount_argv, true);
    // ret is the command's status as a shell gives it ($?): mkfs's exit code, 128 +
    // the signal that ended it, 127 when it could not start. No shell runs, so there
    // is no raw wait status of one to report.
    int ret = devctl_run(mkfs_argv, false);
    if (ret != 0) {
        syslog(LOG_ERR, "format_sdcard: mkfs failed (ret=%d)", ret);
        return -1;
    }
    syslog(LOG_INFO, "format_sdcard: done");
    return 0;
}

int devctl_reset_settings()
{
    if (unlink(SETTINGS_FILE_PATH) < 0 && errno != ENOENT) {
        syslog(LOG_ERR, "reset_settings: unlink failed: %s", strerror(errno));
        return -1;
    }
    return 0;
}
