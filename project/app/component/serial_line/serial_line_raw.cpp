// Raw mode of a serial line: every byte (0x0D, 0x0A, 0x11, 0x13 ...) arrives and
// leaves as sent.
#include "serial_line.h"

#include <termios.h>

void serial_line_raw(struct termios *t)
{
    t->c_iflag &= ~(tcflag_t)(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    t->c_oflag &= ~(tcflag_t)OPOST;
    t->c_cflag &= ~(tcflag_t)(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t->c_cflag |= CS8 | CREAD | CLOCAL;
    t->c_lflag &= ~(tcflag_t)(ISIG | ICANON | ECHO | ECHOE | ECHONL | IEXTEN);
}
