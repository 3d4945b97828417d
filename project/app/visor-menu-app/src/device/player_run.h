// The player as a child process: dvr_player forked and waited for; and the tie that
// ends every child of the menu with it.
#pragma once
#include <sys/types.h>

// Forks dvr_player (/usr/bin, else /oem/usr/bin) on path: the child's pid, or -1 when
// the fork failed (errno set). The child ends with the menu; when neither player can be
// executed it exits with 1, printing "execl dvr_player: <error>" when report_exec_failure.
// The caller releases the display first.
pid_t player_spawn(const char *path, bool report_exec_failure);
// Waits for the player: 0 with its wait status, or -1 (errno set, status 0). When the
// menu's stop is requested meanwhile (menu_stop.h) the player is stopped first: SIGTERM,
// and SIGKILL when it is still there after its stop bound (2500 ms).
int player_wait(pid_t pid, int *status);

// In a child just forked by parent (its getpid() before the fork): SIGTERM when the
// thread that forked it ends, so a menu that dies takes the child along. 0, or -1 when
// the request failed or parent has already gone. Safe between fork and exec.
int child_tie_to_parent(pid_t parent);
