// The station link's wait for its port's output queue: a plain sleep between two looks
// (its own object, so a test that holds the port's queue holds its time too).
#include "stn_link.h"

#include <cerrno>
#include <ctime>

void serial_output_wait(int, long us)
{
    struct timespec left = {us / 1000000, us % 1000000 * 1000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
