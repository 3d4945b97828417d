// Menu UI languages: the current language (Simplified Chinese until the settings say
// otherwise) and the text lookup with its fallbacks.
#include "lang.h"

#include <cstdio>

struct lang_info_t {
    const char *name;
    bool latin;
    const char *const *table;
};

static const lang_info_t LANGS[LANG_COUNT] = {
    {"简体中文", false, LANG_TABLE_ZH_CN}, {"繁體中文", false, LANG_TABLE_ZH_TW}, {"English", true, LANG_TABLE_EN},
    {"Русский", true, LANG_TABLE_RU},      {"日本語", false, LANG_TABLE_JA},    {"한국어", false, LANG_TABLE_KO},
    {"Français", true, LANG_TABLE_FR},     {"Deutsch", true, LANG_TABLE_DE},    {"Español", true, LANG_TABLE_ES},
    {"Português", true, LANG_TABLE_PT},    {"Italiano", true, LANG_TABLE_IT},
};

static struct {
    int32_t current;
} lang = {LANG_ZH_CN};

static bool lang_valid(int32_t index) { return index >= 0 && index < LANG_COUNT; }

const char *lang_text(int32_t id)
{
    if (id < 0 || id >= LANG_TEXT_COUNT)
        return "?";
    const char *const order[] = {LANGS[lang.current].table[id], LANG_TABLE_EN[id], LANG_TABLE_ZH_CN[id]};
    for (const char *t : order)
        if (t && t[0])
            return t;
    return "?";
}

void lang_set(int32_t index)
{
    if (!lang_valid(index))
        return;
    lang.current = index;
    printf("[LANG] set to %d (%s)\n", (int)index, LANGS[index].name);
}

int32_t lang_get() { return lang.current; }

const char *lang_name(int32_t index) { return lang_valid(index) ? LANGS[index].name : "?"; }

bool lang_is_latin(int32_t index) { return lang_valid(index) && LANGS[index].latin; }

const char *const *lang_table(int32_t index) { return lang_valid(index) ? LANGS[index].table : nullptr; }
