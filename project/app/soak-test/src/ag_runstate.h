// Persistent run state "/userdata/aging_run_state" (also read by the recorder) and the
// result file "/userdata/aging_result.json".
#pragma once
#include "ag_types.h"

typedef enum {
    AG_RUN_IDLE = 0,
    AG_RUN_TESTING = 1,
    AG_RUN_DONE = 2,
} ag_run_state_t;

ag_run_state_t runstate_read();
int runstate_write(ag_run_state_t state);
// "idle", "testing" or "done" (every other value reads as "idle").
const char *runstate_name(int state);
// Writes the result file from the record and the state found at boot; 0 or -1. Its
// result is "pass" only for a finished run (stage 4) with no failure latched.
int result_file_write(const ag_result_t *rec, ag_run_state_t boot_state);
// Removes an earlier run's result file, so a run that does not end leaves none.
void result_file_remove();
