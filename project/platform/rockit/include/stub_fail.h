// Failure injection for the platform stand-ins: a table of calls made to fail,
// set by a test in the process or by the VQ_STUB_FAIL environment variable.
#pragma once

// Replaces the table with spec: "NAME[=CODE][@SKIP][*COUNT]" entries separated by
// commas. The call NAME succeeds SKIP times, then fails COUNT times (default: for
// ever) with CODE (default -1). Null or "" clears the table. 0, or -1 on a bad spec.
int stub_fail_set(const char *spec);
// Called by a stand-in at the start of NAME: the code to fail with, or 0.
int stub_fail_take(const char *name);
