// The menu's eleven text tables, one per language, each LANG_TEXT_COUNT texts indexed
// by text id; an empty text falls back to English (see lang_text).
#pragma once

#define LANG_COUNT 11
#define LANG_TEXT_COUNT 179

extern const char *const LANG_TABLE_ZH_CN[LANG_TEXT_COUNT];
extern const char *const LANG_TABLE_ZH_TW[LANG_TEXT_COUNT];
extern const char *const LANG_TABLE_EN[LANG_TEXT_COUNT];
extern const char *const LANG_TABLE_RU[LANG_TEXT_COUNT];
extern const char *const LANG_TABLE_JA[LANG_TEXT_COUNT];
extern const char *const LANG_TABLE_KO[LANG_TEXT_COUNT];
extern const char *const LANG_TABLE_FR[LANG_TEXT_COUNT];
extern const char *const LANG_TABLE_DE[LANG_TEXT_COUNT];
extern const char *const LANG_TABLE_ES[LANG_TEXT_COUNT];
extern const char *const LANG_TABLE_PT[LANG_TEXT_COUNT];
extern const char *const LANG_TABLE_IT[LANG_TEXT_COUNT];
