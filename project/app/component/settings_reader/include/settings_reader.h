// Settings-file reader for programs other than the menu: picks single keys out of
// /userdata/visor_menu_settings.json the way the file's format promises every reader
// (the quoted key, then blanks, tabs and colons, then the value).
#pragma once
#include <cstddef>
#include <string>
#include <sys/stat.h>

#define SETTINGS_FILE_PATH "/userdata/visor_menu_settings.json"
#define SETTINGS_FILE_MAX 4096

// Opens path for reading without waiting on it (a FIFO or a device in the file's place
// would hold a plain open() for good) and keeps it only when it is a regular file: the
// descriptor (close-on-exec) and its status in st. -1 when it cannot be opened, or, with
// errno EINVAL and st filled, when it is no regular file.
int settings_open(const char *path, struct stat *st);
// Reads at most max_bytes of the settings file into text; 0, or -1 when it cannot be opened
// or is no regular file (settings_open). st, when given, gets the file's status.
int settings_read_text(std::string &text, size_t max_bytes, struct stat *st = nullptr);

// The value of key (given without quotes): the text after "key" and the blanks, tabs and
// colons that follow it; null when the key is missing.
const char *settings_find_value(const char *text, const char *key);
// A decimal integer (0 when the value is not a number); fallback when the key is missing.
int settings_get_int(const char *text, const char *key, int fallback);
// True exactly when the value begins with "true"; fallback when the key is missing.
bool settings_get_bool(const char *text, const char *key, bool fallback);
// A quoted text: the characters after the opening quote up to the next quote, the end of
// the text or size - 1 characters; empty when the quote is missing. -1 when the key is
// missing (out untouched), else 0.
int settings_get_string(const char *text, const char *key, char *out, size_t size);
