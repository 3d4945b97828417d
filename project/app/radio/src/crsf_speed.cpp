// Exact CRSF line rate through the termios2 ioctls (BOTHER), apart from the C
// library's termios header, which cannot share a file with the kernel's.
#include "crsf_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

int crsf_speed_set(int fd, int baud, const char **step)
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
