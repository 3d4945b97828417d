// dvr_player run as a child of the menu: the child closes every inherited descriptor
// past stderr and executes the player; the parent waits for it.
#include "player_run.h"

#include <cerrno>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

// The child of a multi-threaded parent: only close, exec and _exit (no stdio, no locks).
[[noreturn]] static void player_exec(char *const argv[])
{
    static const char msg[] = "execl dvr_player: not found or not executable\n";
    for (int fd = 3; fd < 1024; fd++)
        close(fd);
    execve("/usr/bin/dvr_player", argv, environ);
    execve("/oem/usr/bin/dvr_player", argv, environ);
    ssize_t n = write(STDERR_FILENO, msg, sizeof(msg) - 1);
    (void)n;
    _exit(1);
}

int player_run(const char *path)
{
    char name[] = "dvr_player";
    char *const argv[] = {name, const_cast<char *>(path), nullptr};
    pid_t pid = fork();
    if (pid < 0) {
        perror("[APP] fork");
        return -1;
    }
    if (pid == 0)
        player_exec(argv);
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR); // the display is not taken back while the player runs
    if (r < 0 && errno != ECHILD)
        perror("[APP] waitpid");
    printf("[APP] dvr_player exited status=%d\n", status);
    return r < 0 ? -1 : status;
}

