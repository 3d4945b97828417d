// Settings-file reader: the file's text, bounded, and the lookup of one key's value.
#include "settings_reader.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int settings_open(const char *path, struct stat *st)
{
    // O_NONBLOCK only keeps open() from waiting for a FIFO's writer; on a regular file it
    // changes nothing for the reads that follow.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    memset(st, 0, sizeof *st);
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

int settings_read_text(std::string &text, size_t max_bytes, struct stat *st)
{
    text.clear();
    struct stat own;
    int fd = settings_open(SETTINGS_FILE_PATH, st ? st : &own);
    if (fd < 0)
        return -1;
    text.resize(max_bytes);
    size_t got = 0;
    while (got < max_bytes) {
        ssize_t n = read(fd, &text[got], max_bytes - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    text.resize(got);
    return 0;
}

const char *settings_find_value(const char *text, const char *key)
{
    if (!text || !key)
        return nullptr;
    std::string quoted = std::string("\"") + key + "\"";
    const char *at = strstr(text, quoted.c_str());
    if (!at)
        return nullptr;
    at += quoted.size();
    while (*at == ' ' || *at == '\t' || *at == ':')
        at++;
    return at;
}

int settings_get_int(const char *text, const char *key, int fallback)
{
    const char *value = settings_find_value(text, key);
    if (!value)
        return fallback;
    long n = strtol(value, nullptr, 10);
    if (n > INT_MAX)
        return INT_MAX;
    if (n < INT_MIN)
        return INT_MIN;
    return static_cast<int>(n);
}

bool settings_get_bool(const char *text, const char *key, bool fallback)
{
    const char *value = settings_find_value(text, key);
    if (!value)
        return fallback;
    return strncmp(value, "true", 4) == 0;
}

int settings_get_string(const char *text, const char *key, char *out, size_t size)
{
    const char *value = settings_find_value(text, key);
    if (!value || !out || size == 0)
        return -1;
    size_t n = 0;
    if (*value == '"') {
        value++;
        while (n + 1 < size && value[n] != '\0' && value[n] != '"')
            n++;
        memcpy(out, value, n);
    }
    out[n] = '\0';
    return 0;
}
