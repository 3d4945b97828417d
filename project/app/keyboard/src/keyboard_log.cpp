// Log sink of the key daemon: syslog for the service build, the standard
// streams for the lite build; the same texts either way.
#include "keyboard_log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

static struct {
    bool use_syslog;
} kb_log_state;

void kb_log_open(const char *ident, bool use_syslog)
{
    kb_log_state.use_syslog = use_syslog;
    if (use_syslog)
        openlog(ident, LOG_PID, LOG_LOCAL0);
}

void kb_log_close()
{
    if (kb_log_state.use_syslog)
        closelog();
}

void kb_log(int level, const char *fmt, ...)
{
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    size_t n = strlen(line);
    if (kb_log_state.use_syslog) {
        while (n > 0 && line[n - 1] == '\n')
            line[--n] = '\0';
        const char *text = line;
        while (*text == '\n')
            text++;
        syslog(level, "%s", text);
        return;
    }
    // The text's own line end stands for the one added; further ones stay blank lines.
    if (n > 0 && line[n - 1] == '\n')
        line[--n] = '\0';
    FILE *out = level <= LOG_ERR ? stderr : stdout;
    fprintf(out, "%s%s\n", level == LOG_WARNING ? "Warning: " : "", line);
}

void kb_log_errno(const char *what)
{
    int err = errno;
    kb_log(LOG_ERR, "%s: %s", what, strerror(err));
}
