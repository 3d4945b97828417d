// Head-tracker log lines go to syslog; the daemon opens it with its identity.
#include "htk_log.h"

#include <cstdarg>

void htk_log(int priority, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vsyslog(priority, fmt, ap);
    va_end(ap);
}
