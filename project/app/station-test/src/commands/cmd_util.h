// Helpers shared by the command handlers: local-time texts, the hardware clock's output
// form, the first output line of a fixed command, and the time stamps of the SD logs.
#pragma once
#include <cstddef>
#include <ctime>

// Local time of t as "%Y-%m-%d %H:%M:%S" into out (at least 20 bytes).
void cmd_time_text(time_t t, char *out, size_t size);
// Local time now, broken down.
struct tm cmd_local_now();
// Parses a clock text: "%d-%d-%d %d:%d:%d" (year-month-day hour:minute:second), else
// "%a %b %d %H:%M:%S %Y". 0 and the fields in *tm (year as tm_year + 1900), or -1.
int cmd_clock_parse(const char *text, struct tm *tm);
// Seconds since the epoch of a broken-down local time (daylight saving decided by the
// system); -1 when it cannot be represented.
long cmd_local_epoch(const struct tm *tm);
// Runs a fixed command text through the shell and reads its first output line (at most
// size - 1 characters, CR and LF removed); the rest of the output is drained. Returns -1
// when no pipe could be made, 0 when there was no line, 1 with a line. *status gets the
// command's wait status when given.
int cmd_first_output_line(const char *cmd, char *buf, size_t size, int *status);
// Removes trailing blanks, tabs, CR and LF.
void cmd_trim_right(char *text);
