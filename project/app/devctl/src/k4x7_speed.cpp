// Arbitrary line speeds through the termios2 ioctls (TCGETS2, TCSETS2, BOTHER).
#include "k4x7.h"
#include "k4x7_speed.h"

#include <asm/termbits.h>
#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>
#include <syslog.h>

int k4x7_speed_set(int fd, int baud)
{
    struct termios2 t;
    if (ioctl(fd, TCGETS2, &t) < 0) {
        syslog(LOG_ERR, "[K4X7] TCGETS2 ioctl failed: %s", strerror(errno));
        return -1;
    }
    t.c_cflag &= ~(tcflag_t)(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = (speed_t)baud;
    t.c_ospeed = (speed_t)baud;
    if (ioctl(fd, TCSETS2, &t) < 0) {
        syslog(LOG_ERR, "[K4X7] TCSETS2 ioctl failed (baud=%d): %s", baud, strerror(errno));
        return -1;
    }
    return 0;
}

int k4x7_line_speed(int fd)
{
    struct termios2 t;
    if (ioctl(fd, TCGETS2, &t) < 0)
        return -1;
    return (int)t.c_ospeed;
}
