// Log sink of the key daemon: syslog (identity, process id, LOCAL0) for
// vq_keyboard, standard output and error for vq_keyboard_lite.
#pragma once
#include <syslog.h>

// Opens the log: syslog with ident when use_syslog, else the standard streams.
void kb_log_open(const char *ident, bool use_syslog);
void kb_log_close();

// One line at a syslog level (LOG_ERR, LOG_WARNING, LOG_INFO, LOG_DEBUG). On the
// standard streams errors go to standard error, warnings get "Warning: " first,
// and a text gets one newline unless it ends in one; blank lines after it are
// kept (syslog drops them).
void kb_log(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// "what: <system error text>" at LOG_ERR, for the current errno.
void kb_log_errno(const char *what);
