// Line speed through termios2 (BOTHER), kept apart because the kernel's termios2
// header cannot share a file with the C library's termios.
#pragma once

// Sets input and output speed to baud; logs and returns -1 on failure.
int k4x7_speed_set(int fd, int baud);
