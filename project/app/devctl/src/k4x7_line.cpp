// Raw set-up of the K4X7 serial line, shared by every program that writes it: the
// last program to configure the device wins, so all of them configure it alike.
#include "k4x7.h"
#include "k4x7_speed.h"
#include "serial_line.h"

#include <cerrno>
#include <cstring>
#include <syslog.h>
#include <termios.h>
#include <unistd.h>

int k4x7_line_setup(int fd, const char *path, int baud)
{
    struct termios t;
    if (tcgetattr(fd, &t) < 0) {
        syslog(LOG_ERR, "[K4X7] tcgetattr %s failed: %s", path, strerror(errno));
        return -1;
    }
    // Full raw: every byte of a reply (0x0D, 0x0A, 0x11, 0x13 ...) arrives as sent.
    serial_line_raw(&t);
    t.c_cc[VTIME] = 10;
    t.c_cc[VMIN] = 0;
    if (tcsetattr(fd, TCSANOW, &t) < 0) {
        syslog(LOG_ERR, "[K4X7] tcsetattr failed: %s", strerror(errno));
        return -1;
    }
    if (k4x7_speed_set(fd, baud) < 0)
        return -1;
    syslog(LOG_INFO, "[K4X7] set %d baud via BOTHER", baud);
    tcflush(fd, TCIOFLUSH);
    return 0;
}
