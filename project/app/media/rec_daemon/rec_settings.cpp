// The recorder's copy of three keys of the settings file (record_codec, duration,
// auto_record), read again before every decision, and the dump of the file's text.
#include "rec_daemon.h"
#include "rec_log.h"
#include "rec_pipe.h"
#include "settings_reader.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/stat.h>

const int rec_durations_s[REC_DURATION_COUNT] = {600, 900, 1200, 1800, 3600};

enum { REC_DURATION_DEFAULT_IDX = 3, REC_DUMP_MAX = 4095 };

static struct {
    // The settings of the last load that read the file; its line is logged again
    // only when a load reads other settings, or the one before it failed.
    rec_settings_t last;
    bool have_last;
} rec_cfg;

static bool rec_settings_same(const rec_settings_t &a, const rec_settings_t &b)
{
    return a.codec_idx == b.codec_idx && a.encoder_codec == b.encoder_codec && a.duration_idx == b.duration_idx &&
           a.duration == b.duration && a.auto_record == b.auto_record;
}

void rec_settings_defaults(rec_settings_t *s)
{
    s->codec_idx = REC_CODEC_H264;
    s->encoder_codec = REC_CODEC_H264;
    s->duration_idx = REC_DURATION_DEFAULT_IDX;
    s->duration = rec_durations_s[REC_DURATION_DEFAULT_IDX];
    s->auto_record = false;
}

int json_find_int(const char *text, const char *key, int fallback)
{
    const char *value = settings_find_value(text, key);
    if (!value || !*value)
        return fallback;
    return settings_get_int(text, key, fallback);
}

// "true", "false", else a non-zero decimal value; missing or empty is false.
static bool rec_settings_bool(const char *text, const char *key)
{
    const char *value = settings_find_value(text, key);
    if (!value || !*value)
        return false;
    if (strncmp(value, "true", 4) == 0)
        return true;
    if (strncmp(value, "false", 5) == 0)
        return false;
    return strtol(value, nullptr, 10) != 0;
}

void rec_settings_parse(const char *text, rec_settings_t *s)
{
    rec_settings_defaults(s);
    int codec = json_find_int(text, "record_codec", REC_CODEC_H264);
    s->codec_idx = codec == REC_CODEC_H265 ? REC_CODEC_H265 : REC_CODEC_H264;
    s->encoder_codec = s->codec_idx;
    int idx = json_find_int(text, "duration", REC_DURATION_DEFAULT_IDX);
    s->duration_idx = idx >= 0 && idx < REC_DURATION_COUNT ? idx : REC_DURATION_DEFAULT_IDX;
    s->duration = rec_durations_s[s->duration_idx];
    s->auto_record = rec_settings_bool(text, "auto_record");
}

int rec_settings_load(rec_settings_t *s)
{
    rec_settings_defaults(s);
    struct stat st;
    std::string text;
    if (settings_read_text(text, SETTINGS_FILE_MAX, &st) != 0 && errno != EINVAL) {
        rec_cfg.have_last = false;
        rec_log_bare(REC_TAG_CFG, "settings file not found, using defaults\n");
        return -1;
    }
    // A file of another kind (a FIFO, a folder) has no usable size either.
    if (!S_ISREG(st.st_mode) || st.st_size < 1 || st.st_size > SETTINGS_FILE_MAX) {
        rec_cfg.have_last = false;
        rec_err_bare(REC_TAG_CFG, "settings file size %ld unexpected\n", S_ISREG(st.st_mode) ? (long)st.st_size : 0L);
        return -1;
    }
    rec_settings_parse(text.c_str(), s);
    const bool changed = !rec_cfg.have_last || !rec_settings_same(rec_cfg.last, *s);
    rec_cfg.last = *s;
    rec_cfg.have_last = true;
    if (changed)
        rec_log_bare(REC_TAG_CFG, "loaded: codec_idx=%d (%s), duration_idx=%d (%ds), auto_record=%s\n", s->codec_idx,
                     rec_codec_name(s->codec_idx), s->duration_idx, s->duration, s->auto_record ? "true" : "false");
    return 0;
}

void dump_settings(const char *reason)
{
    std::string text;
    if (settings_read_text(text, REC_DUMP_MAX) != 0) {
        rec_log(REC_TAG_MAIN, "dump_settings (%s): %s (%s)\n", reason,
                errno == EINVAL ? "not a regular file" : "file not found", SETTINGS_FILE_PATH);
        return;
    }
    rec_log(REC_TAG_MAIN, "dump_settings (%s): %zu bytes from %s:\n%s\n", reason, text.size(), SETTINGS_FILE_PATH,
            text.c_str());
}
