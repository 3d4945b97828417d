// Syslog sink of the simulated board: receives what syslog(3) sends to /dev/log
// and appends each message, as the sender wrote it, as one line to a file.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

static volatile sig_atomic_t sink_running = 1;

static void sink_stop(int) { sink_running = 0; }

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s SOCKET FILE\n", argv[0]);
        return 1;
    }
    struct sigaction sa = {};
    sa.sa_handler = sink_stop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    FILE *out = fopen(argv[2], "a");
    if (!out) {
        fprintf(stderr, "syslog_sink: %s: %s\n", argv[2], strerror(errno));
        return 1;
    }
    int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", argv[1]);
    unlink(argv[1]);
    if (fd < 0 || bind(fd, (struct sockaddr *)&addr, sizeof addr) < 0) {
        fprintf(stderr, "syslog_sink: bind %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    static char buf[65536];
    while (sink_running) {
        ssize_t n = recv(fd, buf, sizeof buf - 1, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\0'))
            n--;
        fwrite(buf, 1, (size_t)n, out);
        fputc('\n', out);
        fflush(out);
    }
    unlink(argv[1]);
    fclose(out);
    return 0;
}
