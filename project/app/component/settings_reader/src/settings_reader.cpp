// Settings-file reader: the file's text, bounded, and the lookup of one key's value.
#include "settings_reader.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int settings_read_text(std::string &text, size_t max_bytes)
{
    text.clear();
    FILE *f = fopen(SETTINGS_FILE_PATH, "rb");
    if (!f)
        return -1;
    text.resize(max_bytes);
    size_t got = fread(&text[0], 1, max_bytes, f);
    fclose(f);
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
