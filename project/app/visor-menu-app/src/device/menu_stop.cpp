// The menu's stop request: a flag and a pipe that the signal handler writes one byte into,
// so that a poll on the pipe wakes when a stop is asked for.
#include "menu_stop.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

static struct {
    volatile sig_atomic_t requested = 0;
    int pipe_rd = -1, pipe_wr = -1;
} menu_stop;

int menu_stop_init()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    menu_stop.pipe_rd = fds[0];
    menu_stop.pipe_wr = fds[1];
    return 0;
}

void menu_stop_request()
{
    int saved = errno;
    menu_stop.requested = 1;
    if (menu_stop.pipe_wr >= 0) {
        ssize_t n = write(menu_stop.pipe_wr, "s", 1); // a full pipe is already readable
        (void)n;
    }
    errno = saved;
}

bool menu_stop_requested() { return menu_stop.requested != 0; }

int menu_stop_fd() { return menu_stop.pipe_rd; }
