// Helpers shared by the test items: first lines of files, whitelists, integer nodes,
// commands read line by line through a pipe, and child processes of the players.
#pragma once
#include <cstddef>
#include <functional>
#include <vector>
#include <string>
#include <sys/types.h>

// First line of path (at most size - 1 bytes) without trailing CR and LF; 0 when a
// non-empty line remains, -1 otherwise (buf then holds what was read, maybe empty).
int item_first_line(const char *path, char *buf, size_t size);

// A whitelist file: leading white space skipped, empty and "#" lines ignored, trailing
// CR, LF and white space removed. -1 when the file cannot be opened.
int item_whitelist_load(const char *path, std::vector<std::string> &entries);

// Reads a decimal integer node; 0 or -1.
int item_read_int(const char *path, int *value);
// Writes "%d\n" to a node; 0 or -1 (errno kept).
int item_write_int_line(const char *path, int value);

// Runs cmd through "sh -c" with its output on a pipe and hands every line (without
// CR and LF) to each_line; each_line returns false to stop reading (the rest is still
// drained). Returns -1 when the pipe cannot be made (errno kept), else the command's
// wait status.
int item_run_lines(const char *cmd, const std::function<bool(const std::string &)> &each_line);

// 1 when the child has ended (and is reaped; *status gets its wait status when given and
// known, else 0), 0 while it runs, -1 on a wait error.
int item_child_ended(pid_t pid, int *status = nullptr);
// SIGTERM, up to tries checks interval_ms apart, then SIGKILL and a blocking wait.
void item_child_stop(pid_t pid, int tries, int interval_ms);
