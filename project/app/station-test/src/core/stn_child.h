// Child programs of the station test (players, tools, shell commands): each asks for
// SIGTERM when the program dies, so a killed instance leaves none behind.
#pragma once
#include <cstdio>
#include <string>
#include <sys/types.h>
#include <vector>

// Starts path with args (argv[0] is path); out_fd >= 0 becomes its standard output.
// Returns its pid once it runs the program, or -1 with errno (also when exec failed).
pid_t stn_child_start(const char *path, const std::vector<std::string> &args, int out_fd = -1);
// popen(command, "r") and pclose for "/bin/sh -c command"; pclose gives the wait status.
// A single command (with redirections) runs as "exec command", so the program itself
// is the child that gets the parent-death signal.
FILE *stn_child_popen(const char *command);
int stn_child_pclose(FILE *f);
// system(command): the wait status of "/bin/sh -c command", or -1.
int stn_child_system(const char *command);
