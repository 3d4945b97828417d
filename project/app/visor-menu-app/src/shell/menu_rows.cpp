// The menu's row tables: names by text id, the visible-to-physical System row mapping
// and the value texts of the setting rows.
#include "menu_rows.h"

#include "lang.h"
#include "settings.h"
#include "vendor_storage.h"

// Turns tab, row and setting numbers into texts, looking up the string at each call so that names
// follow a language change. System rows have two numberings: callers pass a visible row through
// system_row_physical before asking for its name. Setting values outside their table are replaced
// by a valid entry, so a bad saved value still gives a text.
static const int32_t TAB_TEXT[] = {0, 1, 2, 3};
static const int32_t VTX_TEXT[] = {4, 5, 6, 7};
static const int32_t RECORD_TEXT[] = {8, 10, 9, 11, 12};
// Indexed by physical row, so the order must match the SYSTEM_PHYS constants.
static const int32_t SYSTEM_TEXT[SYSTEM_PHYS_COUNT] = {13, 178, 14, 15, 16, 17, 18, 19, 150};
static const int32_t POWER_TEXT[] = {31, 32, 34};
static const int32_t CODEC_TEXT[] = {43, 44};
static const int32_t DURATION_TEXT[] = {47, 48, 49, 50, 51};
#define DURATION_FALLBACK 3

static const char *const CHANNEL_NAMES[CHANNEL_COUNT] = {
    "CH0(5.758GHz)",  "CH1(5.788GHz)",  "CH2(5.828GHz)",  "CH3(5.658GHz)",  "CH4(5.695GHz)",
    "CH5(5.732GHz)",  "CH6(5.769GHz)",  "CH7(5.806GHz)",  "CH8(5.843GHz)",  "CH9(5.880GHz)",
    "CH10(5.917GHz)", "CH11(5.620GHz)", "CH12(5.580GHz)", "CH13(5.540GHz)", "CH14(5.500GHz)",
    "CH15(5.460GHz)", "CH16(5.420GHz)", "CH17(5.380GHz)", "CH18(5.340GHz)",
};

#define COUNT_OF(a) ((int32_t)(sizeof(a) / sizeof((a)[0])))

static int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

const char *tab_name(int32_t tab) { return tab >= 0 && tab < COUNT_OF(TAB_TEXT) ? lang_text(TAB_TEXT[tab]) : ""; }

const char *row_name(int32_t tab, int32_t row)
{
    if (row < 0)
        return "";
    if (tab == 0 && row < COUNT_OF(VTX_TEXT))
        return lang_text(VTX_TEXT[row]);
    if (tab == 1 && row < COUNT_OF(RECORD_TEXT))
        return lang_text(RECORD_TEXT[row]);
    if (tab == 3 && row < SYSTEM_PHYS_COUNT)
        return lang_text(SYSTEM_TEXT[row]);
    return "";
}

int32_t fixed_row_count(int32_t tab)
{
    switch (tab) {
    case 0: return COUNT_OF(VTX_TEXT);
    case 1: return COUNT_OF(RECORD_TEXT);
    case 3: return system_row_count();
    default: return 0;
    }
}

int32_t system_row_physical(int32_t visible)
{
    // With the remote off physical row 1 is skipped: visible 0 stays 0, 1 becomes 2 and 6 becomes
    // 7.
    if (!settings_get()->remote_enabled && visible > 0)
        return visible + 1;
    return visible;
}

int32_t system_row_count()
{
    // The factory row is the last one, so leaving it out shortens the list without shifting other
    // rows.
    int32_t n = vq_vendor_get_in_factory() == 1 ? SYSTEM_PHYS_COUNT : SYSTEM_PHYS_COUNT - 1;
    return settings_get()->remote_enabled ? n : n - 1;
}

// Channel 25 gives the name of CH18 and -1 that of CH0.
const char *channel_name(int32_t channel) { return CHANNEL_NAMES[clamp(channel, 0, CHANNEL_COUNT - 1)]; }

const char *power_text(int32_t power) { return lang_text(POWER_TEXT[clamp(power, 0, COUNT_OF(POWER_TEXT) - 1)]); }

const char *codec_text(int32_t codec)
{
    return lang_text(codec >= 0 && codec < COUNT_OF(CODEC_TEXT) ? CODEC_TEXT[codec] : CODEC_TEXT[0]);
}

const char *duration_text(int32_t duration)
{
    // An unknown duration uses entry 3, text 50, rather than the nearest end of the table.
    return lang_text(duration >= 0 && duration < COUNT_OF(DURATION_TEXT) ? DURATION_TEXT[duration]
                                                                          : DURATION_TEXT[DURATION_FALLBACK]);
}
