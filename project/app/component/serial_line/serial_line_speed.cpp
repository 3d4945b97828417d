// Exact line rate of a serial line through the termios2 ioctls (TCGETS2, TCSETS2,
// BOTHER) on input and output.
#include "serial_line.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

int serial_line_speed_set(int fd, int baud, const char **step)
{
    struct termios2 t;
    if (ioctl(fd, TCGETS2, &t) < 0) {
        *step = "TCGETS2";
        return -1;
    }
    t.c_cflag &= ~(tcflag_t)(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = (speed_t)baud;
    t.c_ospeed = (speed_t)baud;
    if (ioctl(fd, TCSETS2, &t) < 0) {
        *step = "TCSETS2";
        return -1;
    }
    return 0;
}
