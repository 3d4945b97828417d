// Output queue of the station link's port: what the driver holds for the line.
#include "stn_link.h"

#include <sys/ioctl.h>

int serial_output_queued(int fd)
{
    int queued = 0;
    return ioctl(fd, TIOCOUTQ, &queued) == 0 ? queued : -1;
}
