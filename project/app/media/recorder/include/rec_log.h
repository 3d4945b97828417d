// Recorder log lines: "[seconds.ms][tag] text" on CLOCK_MONOTONIC for the control,
// pipeline and muxer modules, "[tag] text" for the settings reader and the ISP
// stub; errors carry "[ERROR]" after the tag and go to standard error.
#pragma once
#include <stdio.h>

#define REC_TAG_MAIN "rec_main"
#define REC_TAG_PIPE "rec_pipe"
#define REC_TAG_MUX "rec_mux"
#define REC_TAG_CFG "rec_cfg"
#define REC_TAG_ISP "rec_isp"

void rec_log(const char *tag, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void rec_err(const char *tag, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// The "[tag] text" form.
void rec_log_bare(const char *tag, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void rec_err_bare(const char *tag, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Sends every line to out (tests); null: standard output and error again.
void rec_log_redirect(FILE *out);
