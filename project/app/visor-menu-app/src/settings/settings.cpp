// Menu settings file: the in-memory record, its load at start-up and its save, which
// writes the template into a temporary file in /userdata, syncs it and renames it over
// the file, so a reader or a power cut never meets a partial file. One mutex serialises
// saves and resets, since a worker thread may save while the UI thread does.
#include "settings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#define SETTINGS_DIR "/userdata"
#define SETTINGS_TMP_PATH SETTINGS_FILE_PATH ".tmp"

static struct {
    menu_settings_t values;
    bool loaded;
    std::mutex save_lock; // held by settings_save and the resets
} settings_state;

void settings_defaults(menu_settings_t *s)
{
    memset(s, 0, sizeof *s);
    s->osd_latency = true;
    s->osd_distance = true;
    s->duration = 3;
    s->brightness = 70;
    s->led_color = 3;
    s->led_effect = 2;
    s->led_enabled = true;
    s->remote_enabled = true;
}

static const char *settings_word(bool b) { return b ? "true" : "false"; }

std::string settings_format(const menu_settings_t *s)
{
    // Longest text: the fixed words, eleven 11-character integers and a 127-character name.
    char buf[1024];
    int n = snprintf(buf, sizeof buf,
                     "{\n  \"channel\": %d,\n  \"auto_channel\": %s,\n  \"power\": %d,\n  \"osd_latency\": %s,\n"
                     "  \"osd_distance\": %s,\n  \"mode_3d\": %d,\n  \"record_codec\": %d,\n  \"duration\": %d,\n"
                     "  \"auto_record\": %s,\n  \"brightness\": %d,\n  \"language\": %d,\n  \"led_color\": %d,\n"
                     "  \"led_effect\": %d,\n  \"led_enabled\": %s,\n  \"remote_enabled\": %s,\n"
                     "  \"wallpaper_custom\": %s,\n  \"wallpaper_filename\": \"%.*s\"\n}\n",
                     s->channel, settings_word(s->auto_channel), s->power, settings_word(s->osd_latency),
                     settings_word(s->osd_distance), s->mode_3d, s->record_codec, s->duration,
                     settings_word(s->auto_record), s->brightness, s->language, s->led_color, s->led_effect,
                     settings_word(s->led_enabled), settings_word(s->remote_enabled),
                     settings_word(s->wallpaper_custom), SETTINGS_FILENAME_MAX, s->wallpaper_filename);
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

void settings_parse(const char *text, menu_settings_t *s)
{
    s->channel = settings_get_int(text, "channel", s->channel);
    s->auto_channel = settings_get_bool(text, "auto_channel", s->auto_channel);
    s->power = settings_get_int(text, "power", s->power);
    s->osd_latency = settings_get_bool(text, "osd_latency", s->osd_latency);
    s->osd_distance = settings_get_bool(text, "osd_distance", s->osd_distance);
    s->mode_3d = settings_get_int(text, "mode_3d", s->mode_3d);
    s->record_codec = settings_get_int(text, "record_codec", s->record_codec);
    s->duration = settings_get_int(text, "duration", s->duration);
    s->auto_record = settings_get_bool(text, "auto_record", s->auto_record);
    s->brightness = settings_get_int(text, "brightness", s->brightness);
    s->language = settings_get_int(text, "language", s->language);
    s->led_color = settings_get_int(text, "led_color", s->led_color);
    s->led_effect = settings_get_int(text, "led_effect", s->led_effect);
    s->led_enabled = settings_get_bool(text, "led_enabled", s->led_enabled);
    s->remote_enabled = settings_get_bool(text, "remote_enabled", s->remote_enabled);
    s->wallpaper_custom = settings_get_bool(text, "wallpaper_custom", s->wallpaper_custom);
    settings_get_string(text, "wallpaper_filename", s->wallpaper_filename, sizeof s->wallpaper_filename);
    if (s->brightness < 10)
        s->brightness = 10;
    if (s->brightness > 100)
        s->brightness = 100;
}

// The file's text when it is a regular file of 1 to 4096 bytes; false otherwise.
static bool settings_read_usable(std::string &text)
{
    struct stat st;
    return settings_read_text(text, SETTINGS_FILE_MAX + 1, &st) == 0 && st.st_size >= 1 &&
           st.st_size <= SETTINGS_FILE_MAX && text.size() == static_cast<size_t>(st.st_size);
}

// Writes text to the temporary file, syncs it, renames it over the settings file and
// syncs the folder. On failure the temporary file is removed; errno tells why.
static int settings_write_atomic(const std::string &text)
{
    FILE *f = fopen(SETTINGS_TMP_PATH, "w");
    if (!f)
        return -1;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size() && fflush(f) == 0 && fsync(fileno(f)) == 0;
    int err = errno;
    if (fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && rename(SETTINGS_TMP_PATH, SETTINGS_FILE_PATH) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(SETTINGS_TMP_PATH);
        errno = err;
        return -1;
    }
    int dir = open(SETTINGS_DIR, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return 0;
}

static int settings_save_locked()
{
    struct stat st;
    if (stat(SETTINGS_DIR, &st) != 0)
        mkdir(SETTINGS_DIR, 0755);
    if (settings_write_atomic(settings_format(&settings_state.values)) != 0) {
        fprintf(stderr, "[settings] save failed: %s\n", strerror(errno));
        return -1;
    }
    printf("[settings] saved to %s\n", SETTINGS_FILE_PATH);
    return 0;
}

int settings_save()
{
    std::lock_guard<std::mutex> g(settings_state.save_lock);
    return settings_save_locked();
}

void settings_load()
{
    if (settings_state.loaded)
        return;
    settings_defaults(&settings_state.values);
    std::string text;
    if (settings_read_usable(text)) {
        settings_parse(text.c_str(), &settings_state.values);
        printf("[settings] loaded from %s\n", SETTINGS_FILE_PATH);
    } else {
        printf("[settings] no config file, using defaults\n");
        settings_save();
    }
    settings_state.loaded = true;
}

const menu_settings_t *settings_get() { return &settings_state.values; }

menu_settings_t *settings_get_mutable() { return &settings_state.values; }

int settings_reset_defaults()
{
    std::lock_guard<std::mutex> g(settings_state.save_lock);
    settings_defaults(&settings_state.values);
    printf("[settings] reset to defaults\n");
    return settings_save_locked();
}

int settings_reset_recording()
{
    std::lock_guard<std::mutex> g(settings_state.save_lock);
    settings_state.values.record_codec = 0;
    settings_state.values.duration = 3;
    settings_state.values.auto_record = false;
    printf("[settings] reset recording settings to defaults\n");
    return settings_save_locked();
}
