// Soak workflow: the run's configuration, the shared stop flags and the workflow thread
// (pre-check, stages in order, pass path and failure exit).
#pragma once
#include "ag_runstate.h"
#include "ag_types.h"

// The process's configuration (built-in switches; main sets dry_run).
ag_config_t *ag_config();
// Sum of the enabled stages' durations, or 10800 when that is not positive.
int ag_planned_total(const ag_config_t *cfg);

// True when a failure is latched or the abort flag is set; every loop tests it.
bool ag_should_stop();
// Sets the abort flag (async-signal-safe).
void ag_request_abort();
// True once the abort flag is set.
bool ag_abort_requested();
// The crash handler's stop: the abort flag, and no result file is written from then on
// while the handler runs the closing steps (async-signal-safe).
void ag_request_crash_stop();
bool ag_crashing();

// Run state found at start; main sets it before starting the workflow.
void workflow_set_boot_state(ag_run_state_t state);
ag_run_state_t workflow_boot_state();
// Thread entry of the workflow.
void *workflow_thread(void *arg);
