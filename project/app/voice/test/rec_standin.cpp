// Stand-in for the recorder in the voice daemon's test: started under the recorder's
// name, it appends "USR1" or "USR2" to the file named by its argument for each signal.
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

static volatile sig_atomic_t standin_quit;

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    sigaddset(&set, SIGUSR2);
    sigaddset(&set, SIGTERM);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0 || sig == SIGTERM)
            return 0;
        int fd = open(argv[1], O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd < 0)
            return 1;
        const char *line = sig == SIGUSR1 ? "USR1\n" : "USR2\n";
        if (write(fd, line, 5) != 5)
            return 1;
        close(fd);
    }
}
