// Firmware information: version and model files of the installed image, searched in
// order, read once and kept for the run.
#include "fw_info.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#define FWINFO_TEXT_MAX 31

const char *const FWINFO_VERSION_FILES[] = {"/oem/usr/share/version.txt", "/etc/version", "/etc/fw_version",
                                            "/oem/usr/etc/version", "/oem/usr/etc/fw_version", nullptr};
const char *const FWINFO_MODEL_FILES[] = {"/oem/usr/share/model.txt", "/etc/model", nullptr};

static struct {
    char version[FWINFO_TEXT_MAX + 1];
    int32_t code;
    char model[FWINFO_TEXT_MAX + 1];
    bool loaded;
} fwinfo;

// Copies src into dst, truncated to size - 1 characters.
static void copy_text(char *dst, size_t size, const char *src)
{
    size_t n = strlen(src);
    if (n >= size)
        n = size - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// Trims white space at both ends in place; returns the first kept character.
static char *trim(char *s)
{
    while (*s && isspace((unsigned char)*s))
        s++;
    size_t n = strlen(s);
    while (n > 0 && isspace((unsigned char)s[n - 1]))
        s[--n] = '\0';
    return s;
}

int fwinfo_read_value(const char *path, char *buf, size_t size)
{
    FILE *f = fopen(path, "r");
    if (!f)
        return -1;
    char piece[128];
    while (fgets(piece, sizeof(piece), f)) {
        piece[strcspn(piece, "\r\n")] = '\0';
        char *line = trim(piece);
        if (*line == '\0' || *line == '#')
            continue;
        char *sep = strchr(line, '=');
        if (!sep)
            sep = strchr(line, ':');
        char *value = trim(sep ? sep + 1 : line);
        if (*value == '\0')
            continue;
        if (buf && size > 0)
            copy_text(buf, size, value);
        fclose(f);
        return 0;
    }
    fclose(f);
    return -1;
}

int32_t fwinfo_parse_version(const char *text, char *buf, size_t size)
{
    if (!text || *text == '\0')
        return -1;
    const char *p = text;
    if (*p == 'V' || *p == 'v')
        p++;
    int num[3] = {0, 0, 0};
    bool digit_seen = false;
    for (int i = 0; i < 3; i++) {
        while (isdigit((unsigned char)*p)) {
            digit_seen = true;
            if (num[i] < 1000) // enough to clamp; keeps long digit runs from overflowing
                num[i] = num[i] * 10 + (*p - '0');
            p++;
        }
        if (*p != '.')
            break;
        p++;
    }
    if (!digit_seen)
        return -1;
    for (int &n : num)
        n = n > 99 ? 99 : n;
    if (buf && size > 0)
        snprintf(buf, size, "V%d.%02d.%02d", num[0], num[1], num[2]);
    return num[0] * 10000 + num[1] * 100 + num[2];
}

void fwinfo_format_code(int32_t code, char *buf, size_t size)
{
    if (!buf || size == 0)
        return;
    if (code < 0)
        copy_text(buf, size, "N/A");
    else
        snprintf(buf, size, "V%d.%02d.%02d", (int)(code / 10000), (int)(code / 100 % 100), (int)(code % 100));
}

void fwinfo_load(const char *const *version_files, const char *const *model_files)
{
    char value[128];
    fwinfo.code = -1;
    copy_text(fwinfo.version, sizeof(fwinfo.version), "N/A");
    for (const char *const *f = version_files; *f; f++) {
        if (fwinfo_read_value(*f, value, sizeof(value)) == 0) {
            fwinfo.code = fwinfo_parse_version(value, fwinfo.version, sizeof(fwinfo.version));
            if (fwinfo.code < 0)
                copy_text(fwinfo.version, sizeof(fwinfo.version), value);
            break;
        }
    }
    fwinfo.model[0] = '\0';
    for (const char *const *f = model_files; *f; f++) {
        if (fwinfo_read_value(*f, value, sizeof(value)) == 0) {
            copy_text(fwinfo.model, sizeof(fwinfo.model), value);
            break;
        }
    }
    printf("[FW_INFO] version=%s code=%d model=\"%s\"\n", fwinfo.version, (int)fwinfo.code, fwinfo.model);
    fwinfo.loaded = true;
}

static void fwinfo_ensure_loaded()
{
    if (!fwinfo.loaded)
        fwinfo_load(FWINFO_VERSION_FILES, FWINFO_MODEL_FILES);
}

int fwinfo_get_version(char *buf, size_t size)
{
    if (!buf || size == 0)
        return -1;
    fwinfo_ensure_loaded();
    copy_text(buf, size, fwinfo.version);
    return fwinfo.code < 0 ? -1 : 0;
}

int32_t fwinfo_get_code()
{
    fwinfo_ensure_loaded();
    return fwinfo.code;
}

int fwinfo_get_model(char *buf, size_t size)
{
    if (!buf || size == 0)
        return -1;
    fwinfo_ensure_loaded();
    copy_text(buf, size, fwinfo.model);
    return fwinfo.model[0] ? 0 : -1;
}
