// Pid files and liveness shared by the resident tools: a pid file's first 31 bytes,
// numbers below 2 counting as none, and kill(pid, 0) with EPERM as alive.
#include "tools_pid.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

pid_t pid_file_parse(const std::string &text)
{
    long v = atol(text.c_str());
    return v >= 2 ? (pid_t)v : -1;
}

pid_t pid_file_read(const std::string &path)
{
    char buf[32];
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0)
        return -1;
    return pid_file_parse(std::string(buf, (size_t)n));
}

bool pid_alive(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }
