// The beep child of the voice daemon and the non-blocking write end of its pipe;
// the child drives the beeper through beeper control.
#include "voice_beep.h"

#include "beeper_ctrl.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

static struct {
    int write_fd; // -1 when there is no child
    pid_t child;
} voice_beep = {-1, -1};

static void voice_beep_child(int read_fd)
{
    char byte;
    for (;;) {
        ssize_t n = read(read_fd, &byte, 1);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        beeper_ctrl_t ctrl;
        if (beeper_init(&ctrl) != 0)
            continue;
        beeper_set_frequency(&ctrl, VOICE_BEEP_HZ);
        beeper_set_volume(&ctrl, VOICE_BEEP_VOLUME);
        beeper_beep_once(&ctrl, VOICE_BEEP_MS);
        beeper_cleanup(&ctrl);
    }
    _exit(0);
}

int voice_beep_start()
{
    int fds[2];
    if (pipe(fds) != 0) {
        fprintf(stderr, "[KWS] beep: pipe failed: %s\n", strerror(errno));
        return -1;
    }
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
        fprintf(stderr, "[KWS] beep: fork failed: %s\n", strerror(errno));
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        close(fds[1]);
        voice_beep_child(fds[0]);
    }
    close(fds[0]);
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    voice_beep.write_fd = fds[1];
    voice_beep.child = pid;
    return 0;
}

void voice_beep_request()
{
    if (voice_beep.write_fd < 0)
        return;
    char byte = 1;
    if (write(voice_beep.write_fd, &byte, 1) != 1) {
        // A full pipe or a gone child: the beep is dropped.
    }
}

void voice_beep_stop()
{
    if (voice_beep.write_fd >= 0)
        close(voice_beep.write_fd);
    voice_beep.write_fd = -1;
    if (voice_beep.child > 0)
        waitpid(voice_beep.child, nullptr, 0);
    voice_beep.child = -1;
}
