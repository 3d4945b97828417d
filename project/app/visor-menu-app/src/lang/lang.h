// Menu UI languages: the current language, its name and script, and lang_text, which
// looks a text up by id in the current table with English and Simplified Chinese as
// fallbacks.
#pragma once
#include <cstdint>

#include "lang_tables.h"

enum {
    LANG_ZH_CN = 0,
    LANG_ZH_TW = 1,
    LANG_EN = 2,
    LANG_RU = 3,
    LANG_JA = 4,
    LANG_KO = 5,
    LANG_FR = 6,
    LANG_DE = 7,
    LANG_ES = 8,
    LANG_PT = 9,
    LANG_IT = 10,
};

// Text id in the current language; "?" for an id above 178 or a text empty everywhere.
const char *lang_text(int32_t id);
// Makes index (0..10) the current language and logs it; other values are ignored.
void lang_set(int32_t index);
int32_t lang_get();
// The language's own name; "?" beyond 10.
const char *lang_name(int32_t index);
// True for the languages written in Latin or Cyrillic letters.
bool lang_is_latin(int32_t index);
// The table of a language (index 0..10), or nullptr.
const char *const *lang_table(int32_t index);
