// Runs a test body in a child process, for cases that latch a once-per-process failure
// or that must start from a fresh process.
#pragma once
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs body in a child process; its assertions count through the exit status (0 when
// none failed, 1 when one did, 128 + signal when the child was killed).
template <class F> static int in_child(F body)
{
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        body();
        fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}
