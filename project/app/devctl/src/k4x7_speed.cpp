// Arbitrary line speeds of the K4X7 line through the termios2 ioctls (TCGETS2, TCSETS2,
// BOTHER): the set-up with its log lines, and the read-back.
#include "k4x7.h"
#include "k4x7_speed.h"
#include "serial_line.h"

#include <asm/termbits.h>
#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>
#include <syslog.h>

int k4x7_speed_set(int fd, int baud)
{
    const char *step = "";
    if (serial_line_speed_set(fd, baud, &step) == 0)
        return 0;
    if (strcmp(step, "TCGETS2") == 0)
        syslog(LOG_ERR, "[K4X7] TCGETS2 ioctl failed: %s", strerror(errno));
    else
        syslog(LOG_ERR, "[K4X7] TCSETS2 ioctl failed (baud=%d): %s", baud, strerror(errno));
    return -1;
}

int k4x7_line_speed(int fd)
{
    struct termios2 t;
    if (ioctl(fd, TCGETS2, &t) < 0)
        return -1;
    return (int)t.c_ospeed;
}
