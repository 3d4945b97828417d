// Log seam of the head-tracker daemon's parts: the daemon sends these lines to
// syslog ("vq_htk", LOCAL0, with the pid); unit tests link a capturing stand-in.
#pragma once
#include <syslog.h>

void htk_log(int priority, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
