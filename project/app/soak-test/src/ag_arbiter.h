// Failure arbiter: keeps the first failure of a run and finalises it once (load threads
// stopped, fan released, summary and vendor records written). Also the stage and
// failure-source names and the serial number.
#pragma once
#include "ag_types.h"

// The process's result record.
ag_result_t *ag_result();
// The record's failed flag.
int ag_failed();

int ag_result_init(ag_result_t *rec);
void ag_set_stage(ag_result_t *rec, int stage);
void ag_set_stage_result(ag_result_t *rec, int index, int value);

// Raises a failure (source, stage, detail or null). Never from a signal handler.
void ag_fail(int src, int stage, const char *detail);
// Runs once, in the thread whose ag_fail latched first.
void ag_arbiter_finalize();
// The latch: 1 once a failure was taken.
int ag_fail_latched();

const char *stage_name_cn(int stage);
const char *stage_name_en(int stage);
const char *src_name_cn(int src);
const char *src_name_en(int src);

// Serial number from vendor storage item 16 into dst ("UNKNOWN" and -1 when unreadable).
int sn_load(char *dst, int size);
