// Serial line set-up: full raw 8N1 without flow control, and exact line rates through
// the kernel's termios2 ioctls (BOTHER) on both directions. The two live in separate
// files because the C library's termios header cannot share one with the kernel's.
#pragma once

struct termios;

// Clears every input, output and local translation and flow control and sets 8N1 with
// the receiver on; VMIN, VTIME and the speed stay the caller's.
void serial_line_raw(struct termios *t);
// 0, or -1 with errno kept and *step naming the ioctl that failed ("TCGETS2", "TCSETS2").
int serial_line_speed_set(int fd, int baud, const char **step);
