// The settings-key reader of the programs other than the menu: single keys picked out
// of the settings text. A found value lies inside the text, and a quoted text always
// ends within its buffer.
#include "settings_reader.h"

#include <cstdlib>
#include <cstring>
#include <string>

static const char *const keys[] = {"channel", "power", "brightness", "led_color", "led_effect", "led_enabled",
                                   "osd_latency", "auto_record", "wallpaper_filename", "duration"};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > SETTINGS_FILE_MAX)
        return 0;
    std::string text(reinterpret_cast<const char *>(data), size);
    const char *t = text.c_str();
    size_t len = strlen(t);
    for (const char *key : keys) {
        const char *v = settings_find_value(t, key);
        if (v && (v < t || v > t + len))
            abort();
        settings_get_int(t, key, -7);
        settings_get_bool(t, key, true);
        char out[16];
        memset(out, 'x', sizeof out);
        if (settings_get_string(t, key, out, sizeof out) == 0 && memchr(out, '\0', sizeof out) == nullptr)
            abort();
    }
    return 0;
}
