// dvr_player run as a child of the menu: the child asks to be ended with its parent,
// closes every inherited descriptor past stderr and executes the player; the parent
// waits for it, and stops it when the menu is asked to stop meanwhile. The callers log
// the player's end in their own words. The menu's other children end with it the same way.
#include "player_run.h"

#include "main_time.h"
#include "menu_stop.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#define PLAYER_EXEC_PREFIX "execl dvr_player: "
// The player's own exit watchdog ends a teardown that hangs after 2500 ms: a player still
// there after a SIGTERM by then will not end by itself.
#define PLAYER_STOP_BOUND_MS 2500
#define PLAYER_STOP_LOOK_MS 50 // without a pidfd: how often a stopping player is looked at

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

// True once the player has ended (it is not reaped here).
static bool player_ended(pid_t pid, bool block)
{
    siginfo_t info = {};
    int r = waitid(P_PID, (id_t)pid, &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
    return (r == 0 && info.si_pid == pid) || (r < 0 && errno == ECHILD);
}

// Waits until the player has ended (true), timeout_ms have passed (-1: no bound) or, with
// watch_stop, the menu's stop is requested. The player's pidfd and the stop pipe wake it;
// without a pidfd the wait blocks until a signal interrupts it, and a bounded one looks
// every 50 ms.
static bool player_wait_end(pid_t pid, int pidfd, int timeout_ms, bool watch_stop)
{
    uint32_t start = now_ms();
    for (;;) {
        if (watch_stop && menu_stop_requested())
            return false;
        int left = timeout_ms < 0 ? -1 : timeout_ms - (int)(now_ms() - start);
        if (timeout_ms >= 0 && left <= 0)
            return player_ended(pid, false);
        if (pidfd < 0) {
            if (player_ended(pid, timeout_ms < 0))
                return true;
            if (timeout_ms >= 0)
                usleep(PLAYER_STOP_LOOK_MS * 1000);
            continue;
        }
        struct pollfd fds[2] = {{pidfd, POLLIN, 0}, {watch_stop ? menu_stop_fd() : -1, POLLIN, 0}};
        int n = poll(fds, 2, left);
        if (n > 0 && (fds[0].revents & POLLIN))
            return true;
        if (n < 0 && errno != EINTR)
            return player_ended(pid, true); // no way to wait with a bound: wait for the end
    }
}

int player_wait(pid_t pid, int *status)
{
    *status = 0;
    int pidfd = (int)syscall(SYS_pidfd_open, pid, 0);
    if (!player_wait_end(pid, pidfd, -1, true)) {
        // The menu is asked to stop: the player first, as its own stop does it.
        printf("[APP] stop requested: stopping dvr_player (pid=%d)\n", (int)pid);
        kill(pid, SIGTERM);
        if (!player_wait_end(pid, pidfd, PLAYER_STOP_BOUND_MS, false)) {
            printf("[APP] dvr_player still running after %d ms: SIGKILL\n", PLAYER_STOP_BOUND_MS);
            kill(pid, SIGKILL);
        }
    }
    if (pidfd >= 0)
        close(pidfd);
    pid_t r;
    do {
        r = waitpid(pid, status, 0);
    } while (r < 0 && errno == EINTR);
    return r < 0 ? -1 : 0;
}
