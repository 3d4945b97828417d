// Pid files and liveness shared by the resident tools: the watchdog's pid files and
// the panel-shift guard's lock.
#pragma once
#include <string>
#include <sys/types.h>

// The pid in the first 31 bytes of a pid or lock file; -1 when it cannot be read,
// is empty or holds a number below 2.
pid_t pid_file_read(const std::string &path);
// The pid a pid file's text holds, or -1 (nothing, below 2).
pid_t pid_file_parse(const std::string &text);
// kill(pid, 0) succeeds or fails with EPERM (another user's process).
bool pid_alive(pid_t pid);
