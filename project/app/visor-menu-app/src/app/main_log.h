// The menu program's log file: rotated to "<name>.old" past its size limit, then
// opened for appending with a start line, and made the program's standard output
// and error.
#pragma once
#include <cstddef>

#define MAIN_LOG_PATH "/userdata/visor_menu.log"
#define MAIN_LOG_MAX_BYTES 262144

// Moves path to path.old when it is larger than max_bytes (an older one replaced).
void main_log_rotate(const char *path, long max_bytes);
// Rotates, opens for appending, writes "\n=== <ctime>" and puts the log on descriptors
// 1 and 2; 0, or -1 with the output left where it was.
int main_log_open(const char *path, long max_bytes);
