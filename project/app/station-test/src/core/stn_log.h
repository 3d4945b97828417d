// Station-test log lines: every line starts with "[STN][I] ", "[STN][W] " or "[STN][E] "
// and is written and flushed in one piece. Information goes to standard output,
// warnings and errors to standard error. A trailing newline in the text is not doubled.
#pragma once

#define STN_PRINTF(fmt_index, args_index) __attribute__((format(printf, fmt_index, args_index)))

void stn_log_i(const char *fmt, ...) STN_PRINTF(1, 2);
void stn_log_w(const char *fmt, ...) STN_PRINTF(1, 2);
void stn_log_e(const char *fmt, ...) STN_PRINTF(1, 2);
// Hex of the first max bytes as "%02X " each, "..." appended when n is above max.
// Returns out (always terminated; out_size of 3 * max + 4 holds every form).
char *stn_hex(const void *data, unsigned long n, unsigned long max, char *out, unsigned long out_size);
