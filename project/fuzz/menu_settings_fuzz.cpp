// The menu's settings file as the menu reads it: the text applied over the defaults,
// then written from the template and read back. What the menu writes must read back as
// the same record, and writing it again must give the same text.
#include "settings.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > SETTINGS_FILE_MAX)
        return 0; // the menu reads at most this much
    std::string text(reinterpret_cast<const char *>(data), size);
    menu_settings_t first;
    settings_defaults(&first);
    settings_parse(text.c_str(), &first);
    std::string written = settings_format(&first);

    menu_settings_t again;
    settings_defaults(&again);
    settings_parse(written.c_str(), &again);
    if (settings_format(&again) != written)
        abort();
    return 0;
}
