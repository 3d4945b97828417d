// dvr_player run as a child of the menu: the child asks to be ended with its parent,
// closes every inherited descriptor past stderr and executes the player; the parent
// waits for it. The callers log in their own words. The menu's other children end with
// it the same way.
#include "player_run.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#define PLAYER_EXEC_PREFIX "execl dvr_player: "

int child_tie_to_parent(pid_t parent)
{
    // A parent that ended before the request was made is caught by the check after it.
    return prctl(PR_SET_PDEATHSIG, SIGTERM) == 0 && getppid() == parent ? 0 : -1;
}

// The child of a multi-threaded parent: only calls that are safe there (no stdio, no
// locks, no allocation). msg holds the prefix, formatted before the fork, or is null
// when the failure is not reported.
[[noreturn]] static void player_exec(char *const argv[], pid_t parent, char *msg, size_t size)
{
    // A menu that dies (killed, or ended by the watchdog) takes its player with it, so
    // that no orphan keeps the display and the key subscription.
    if (child_tie_to_parent(parent) != 0)
        _exit(1);
    for (int fd = 3; fd < 1024; fd++)
        close(fd);
    execve("/usr/bin/dvr_player", argv, environ);
    execve("/oem/usr/bin/dvr_player", argv, environ);
    if (!msg)
        _exit(1);
    const char *why = strerrordesc_np(errno);
    size_t n = strlen(msg);
    for (size_t i = 0; why && why[i] && n + 2 < size; i++)
        msg[n++] = why[i];
    msg[n++] = '\n';
    ssize_t w = write(STDERR_FILENO, msg, n);
    (void)w;
    _exit(1);
}

pid_t player_spawn(const char *path, bool report_exec_failure)
{
    char name[] = "dvr_player";
    char *const argv[] = {name, const_cast<char *>(path), nullptr};
    char msg[128] = PLAYER_EXEC_PREFIX;
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0)
        player_exec(argv, parent, report_exec_failure ? msg : nullptr, sizeof msg);
    return pid;
}

int player_wait(pid_t pid, int *status)
{
    *status = 0;
    pid_t r;
    do {
        r = waitpid(pid, status, 0);
    } while (r < 0 && errno == EINTR); // the display is not taken back while the player runs
    return r < 0 ? -1 : 0;
}
