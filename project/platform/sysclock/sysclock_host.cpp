// PC stand-in of the system-clock port: records the set time as an offset from the host's
// clock in the board's frame folder; fails outside the board.
#include "sysclock_port.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

#define SYSCLOCK_FILE "/board/.frame/sysclock"
#define SYSCLOCK_FAIL "/board/.frame/sysclock.fail"

int sysclock_set(time_t t)
{
    if (access(SYSCLOCK_FAIL, F_OK) == 0) {
        errno = EPERM;
        return -1;
    }
    FILE *f = fopen(SYSCLOCK_FILE, "w");
    if (!f)
        return -1;
    fprintf(f, "%ld\n", (long)(t - time(nullptr)));
    if (fclose(f) != 0)
        return -1;
    return 0;
}
