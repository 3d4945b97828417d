// The recorder's auto_record switch in the settings file: a three-key rewrite that
// carries record_codec and duration over, made whole through a temporary file; and the
// same rewrite with auto_record off, prepared when it was turned on, for the crash
// handler.
#include "ag_log.h"
#include "scenario.h"
#include "settings_reader.h"

#include <atomic>
#include <fcntl.h>
#include <stdio.h>
#include <string>
#include <unistd.h>

#define SCN_SETTINGS_OFF_TMP_PATH SCN_SETTINGS_PATH ".off"

static struct {
    char off_text[160];          // the three-key text with auto_record off
    std::atomic<int> off_len{0}; // its length once written, 0 before
} scn_settings;

int settings_three_key_text(char *buf, size_t size, int codec, int duration, bool auto_record)
{
    return snprintf(buf, size, "{\n  \"record_codec\": %d,\n  \"duration\": %d,\n  \"auto_record\": %s\n}\n", codec,
                    duration, auto_record ? "true" : "false");
}

// Writes text to tmp, syncs it and renames it over the settings file, so the recorder
// reading it before each decision sees either file, and a failed write leaves the old
// one. 0 or -1 (the temporary file removed). Plain calls only: the crash handler uses it.
static int settings_replace(const char *tmp, const char *text, size_t len)
{
    int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    bool ok = write(fd, text, len) == (ssize_t)len && fsync(fd) == 0;
    if (close(fd) != 0)
        ok = false;
    if (!ok || rename(tmp, SCN_SETTINGS_PATH) != 0) {
        unlink(tmp);
        return -1;
    }
    int dir = open(SCN_SETTINGS_DIR, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return 0;
}

static bool settings_says_auto_record(const std::string &text, const char *word)
{
    return text.find(std::string("\"auto_record\": ") + word) != std::string::npos ||
           text.find(std::string("\"auto_record\":") + word) != std::string::npos;
}

bool settings_auto_record_on()
{
    std::string text;
    settings_read_text(text, SCN_SETTINGS_READ_MAX);
    return settings_says_auto_record(text, "true");
}

// Rewrites the settings file with auto_record set to want, unless it already says so;
// record_codec and duration are carried over (0 and 3 when missing).
static void settings_force_auto_record(bool want)
{
    std::string text;
    settings_read_text(text, SCN_SETTINGS_READ_MAX);
    int codec = settings_get_int(text.c_str(), "record_codec", 0);
    int duration = settings_get_int(text.c_str(), "duration", 3);
    if (want && scn_settings.off_len == 0) {
        int n = settings_three_key_text(scn_settings.off_text, sizeof scn_settings.off_text, codec, duration, false);
        if (n > 0 && n < (int)sizeof scn_settings.off_text)
            scn_settings.off_len = n;
    }
    const char *word = want ? "true" : "false";
    if (settings_says_auto_record(text, word)) {
        AG_LOGI("recorder: auto_record already %s", word);
        return;
    }
    char out[160];
    int len = settings_three_key_text(out, sizeof out, codec, duration, want);
    if (settings_replace(SCN_SETTINGS_TMP_PATH, out, (size_t)len) != 0) {
        AG_LOGE("recorder: cannot write %s", SCN_SETTINGS_PATH);
        return;
    }
    AG_LOGI("recorder: forced auto_record=%s in %s", word, SCN_SETTINGS_PATH);
}

void settings_force_auto_record_on() { settings_force_auto_record(true); }

void settings_force_auto_record_off() { settings_force_auto_record(false); }

void settings_force_auto_record_off_on_signal()
{
    int len = scn_settings.off_len.load();
    if (len > 0)
        settings_replace(SCN_SETTINGS_OFF_TMP_PATH, scn_settings.off_text, (size_t)len);
}
