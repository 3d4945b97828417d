// A test process or a started program that a signal ends is named on standard error: the
// test kit's handlers in a forked test process (its output in a file), and tk_stop and
// tk_wait_exit for a program that ended unasked.
#include "testkit.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs body in a forked copy of this test process with its standard error in err_file;
// the wait status.
template <typename F> static int in_fork(const std::string &err_file, F body)
{
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        close(fd);
        body();
        _exit(0);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    return status;
}

TEST(TestKitSignals, AWriteToAGoneReaderIsNamedAndFailsWithEpipe)
{
    int status = in_fork("/tmp/sigpipe.err", [] {
        int p[2];
        if (pipe(p) != 0)
            _exit(3);
        close(p[0]);
        bool epipe = write(p[1], "x", 1) < 0 && errno == EPIPE;
        _exit(epipe ? 0 : 4);
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string err = tk_read_file("/tmp/sigpipe.err");
    EXPECT_NE(err.find(": SIGPIPE (raised by itself): a write to a pipe or socket whose reader had gone\n"),
              std::string::npos)
        << err;
}

TEST(TestKitSignals, ATerminationIsNamedWithItsSenderAndStillEndsTheProcess)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open("/tmp/sigterm.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        close(fd);
        ssize_t r = write(ready[1], "r", 1);
        (void)r;
        for (;;)
            pause();
    }
    char c;
    ASSERT_EQ(tk_read_exact(ready[0], &c, 1), 1u);
    kill(pid, SIGTERM);
    int status = tk_wait_exit(pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    std::string err = tk_read_file("/tmp/sigterm.err");
    EXPECT_EQ(err.rfind("test process " + std::to_string(pid) + ": SIGTERM from pid " + std::to_string(getpid()) + " (", 0),
              0u)
        << err;
    EXPECT_NE(err.find("): the test process ends\n"), std::string::npos) << err;
    close(ready[0]);
    close(ready[1]);
}

TEST(TestKitSignals, AStartedProgramThatASignalEndedIsNamedWithItsOutput)
{
    pid_t pid = tk_start({"sh", "-c", "echo last words; kill -SEGV $$"}, "/tmp/crash.out");
    ASSERT_GT(pid, 0);
    testing::internal::CaptureStderr();
    int status = tk_wait_exit(pid);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(tk_exit_code(status), 128 + SIGSEGV);
    EXPECT_NE(err.find("test kit: sh (pid " + std::to_string(pid) + ") ended by signal 11 ("), std::string::npos) << err;
    EXPECT_NE(err.find("test kit: the end of /tmp/crash.out:\nlast words\n"), std::string::npos) << err;

    // The signal tk_stop sends is no news.
    pid = tk_start({"sleep", "60"});
    testing::internal::CaptureStderr();
    EXPECT_EQ(tk_exit_code(tk_stop(pid)), 128 + SIGTERM);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A started program that a signal ends before its exec still has the test kit's handlers:
// the line names that program, not the test process. Its output file is a FIFO without a
// reader, so the program waits in its open, before the exec, until the signal comes.
TEST(TestKitSignals, AStartedProgramEndedBeforeItsExecIsNamedByItsCommandLine)
{
    unlink("/tmp/no_reader.fifo");
    ASSERT_EQ(mkfifo("/tmp/no_reader.fifo", 0644), 0);
    testing::internal::CaptureStderr();
    pid_t pid = tk_start({"sh", "-c", "exit 0"}, "/tmp/no_reader.fifo");
    ASSERT_GT(pid, 0);
    int status = tk_stop(pid);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(tk_exit_code(status), 128 + SIGTERM);
    EXPECT_EQ(err.rfind("test kit: started program " + std::to_string(pid) + " (sh -c exit 0): SIGTERM from pid " +
                            std::to_string(getpid()) + " (",
                        0),
              0u)
        << err;
    EXPECT_NE(err.find("): it ends before its exec\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("the test process ends"), std::string::npos) << err;
    unlink("/tmp/no_reader.fifo");
}

// A pid of 0 (a pid file read while empty) signals and reaps nothing: kill(0, ...) would
// reach the caller's whole process group. The fork runs in a group of its own, so a
// kill that gets through ends only itself.
TEST(TestKitSignals, NoProcessIsStoppedOrWaitedForUnderPidZero)
{
    int status = in_fork("/tmp/pid0.err", [] {
        setpgid(0, 0);
        pid_t child = fork();
        if (child == 0) {
            pause();
            _exit(0);
        }
        bool refused = tk_stop(0) == -1 && tk_wait_exit(0, 100) == -1;
        bool child_alive = waitpid(child, nullptr, WNOHANG) == 0;
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        _exit(refused && child_alive ? 0 : 5);
    });
    ASSERT_TRUE(WIFEXITED(status)) << status << " " << tk_read_file("/tmp/pid0.err");
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
