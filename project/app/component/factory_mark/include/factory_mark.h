// The factory programs' start mark: StationTest and SoakTest touch the mark file before they
// stop the menu, so that the watchdog can tell a menu stopped by a factory program from a menu
// that keeps dying: it compares the mark's time with the one it saw at its previous attempt.
#pragma once
#include <ctime>

#define FACTORY_MARK_FILE "/var/run/vq_factory_test"

// Creates the mark or sets its time to now: 0 or -1 with errno.
int factory_mark_touch(const char *file);

// The mark's time (its modification time): 0, or -1 with errno (ENOENT: no factory program
// marked a start since power-on).
int factory_mark_time(const char *file, struct timespec *when);
