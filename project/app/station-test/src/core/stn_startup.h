// Station-test start-up: takes the device over (other instances, the menu and the
// panel-shift guard stopped; LED strip, OSD output, video input and FPGA reset set),
// puts back what an earlier run left noted, prepares the local records, restores the
// optics and registers the test items.
#pragma once

// Runs every start-up step in order; each failure is logged and start-up goes on.
void stn_startup();
// Sends SIGTERM to every process id the command prints (one per line) whose
// /proc/PID/comm is exactly name, except ids of 0 or less and skip_pid, and 200 ms later
// SIGKILL when that same process still lives, then a look (at most 1 s) for its end; logs
// "<what> pid=%d" for each. Returns the number of processes signalled.
int stn_kill_listed(const char *command, const char *name, int skip_pid, const char *what);
