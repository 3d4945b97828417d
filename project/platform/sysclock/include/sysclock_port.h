// System-clock port: sets the wall clock. On the device this is CLOCK_REALTIME; the PC's
// stand-in never changes the host's clock: inside the simulated board it keeps the set
// time as an offset from the host's clock in /board/.frame/sysclock, where the hwclock
// stand-in's -w takes it. Writing anything into /board/.frame/sysclock.fail makes it fail
// (EPERM).
#pragma once
#include <ctime>

// 0, or -1 with errno set.
int sysclock_set(time_t t);
