// The descriptor helpers: every byte through a write that a signal cut short, the errors of a write that cannot go on, and standard output and error put on
// a log file with the chosen buffering.
#include "fdio.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

static void on_signal(int) {}

// The reader waits until the writer has filled the pipe and is blocked in write, then
// interrupts it with a signal (no SA_RESTART): write returns the part it wrote, and the
// loop must go on with the rest.
TEST(FdioWriteAll, EveryByteAfterAShortWrite)
{
    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    ASSERT_EQ(sigaction(SIGUSR1, &sa, nullptr), 0);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    int capacity = fcntl(p[1], F_SETPIPE_SZ, 4096);
    ASSERT_GT(capacity, 0);
    std::string data(64 * 1024, '\0');
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (char)(i * 31 + i / 4096);
    pthread_t writer = pthread_self();
    bool interrupted = false;
    std::string got;
    std::thread reader([&] {
        int queued = 0;
        for (int i = 0; i < 1000 && queued < capacity; i++) { // up to 10 s
            usleep(10000);
            ioctl(p[0], FIONREAD, &queued);
        }
        interrupted = queued == capacity && pthread_kill(writer, SIGUSR1) == 0;
        char buf[1000];
        ssize_t n;
        while ((n = read(p[0], buf, sizeof buf)) > 0)
            got.append(buf, (size_t)n);
    });
    EXPECT_EQ(fdio_write_all(p[1], data.data(), data.size()), 0);
    close(p[1]);
    reader.join();
    close(p[0]);
    EXPECT_TRUE(interrupted);
    EXPECT_TRUE(got == data) << got.size() << " of " << data.size() << " bytes";
    signal(SIGUSR1, SIG_DFL);
}

TEST(FdioWriteAll, ErrorsLeaveErrno)
{
    EXPECT_EQ(fdio_write_all(-1, "x", 1), -1);
    EXPECT_EQ(errno, EBADF);

    signal(SIGPIPE, SIG_IGN);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    close(p[0]);
    errno = 0;
    EXPECT_EQ(fdio_write_all(p[1], "abc", 3), -1);
    EXPECT_EQ(errno, EPIPE);
    close(p[1]);

    EXPECT_EQ(fdio_write_all(-1, "", 0), 0); // nothing to write: no call at all
}

// In a child: stdout and stderr onto path with mode, a line and a part line on each,
// then an exit without flushing (_exit), so only what the buffering let out reaches the
// file.
static std::string child_output(const char *path, int mode)
{
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        fdio_take_stdio(fd, mode);
        if (fcntl(fd, F_GETFD) != -1)
            _exit(3); // the log's own descriptor is closed
        printf("out line\n");
        fprintf(stderr, "err line\n");
        printf("partial");
        fprintf(stderr, " err part");
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child failed";
    FILE *f = fopen(path, "r");
    std::string text;
    char buf[256];
    size_t n;
    while (f && (n = fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    if (f)
        fclose(f);
    unlink(path);
    return text;
}

TEST(FdioTakeStdio, BothStreamsOnTheLogWithTheirBuffering)
{
    fflush(stdout); // nothing of the parent's is written twice by the child
    std::string path = "/tmp/fdio_test_" + std::to_string(getpid()) + ".log";
    EXPECT_EQ(child_output(path.c_str(), _IONBF), "out line\nerr line\npartial err part");
    // stdout was used before the fork, so the C library keeps it fully buffered until its
    // next flush; stderr, unused, is line-buffered from here: its line arrives, its part
    // line does not.
    EXPECT_EQ(child_output(path.c_str(), _IOLBF), "err line\n");
}
