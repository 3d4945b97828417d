// Small text helpers of the soak reports.
#pragma once
#include <cstddef>
#include <string>

// A text safe inside a JSON string and on one line: double quotes become single quotes,
// backslashes slashes, line ends and other control characters blanks.
std::string ag_json_safe(const char *text);
// A serial number safe as part of a file name on the card's FAT file system: letters,
// digits, '.', '_' and '-' are kept, every other character becomes one '_'.
std::string ag_name_safe(const char *text);
// Copies src into dst (size bytes with the NUL), cut back to a whole UTF-8 character.
void ag_copy_utf8(char *dst, size_t size, const char *src);

// The crash log's header "=== SoakTest CRASH sig=%d addr=%p stage=%d ===\n" (the address
// as 0x and hex digits, "(nil)" for none) into buf, cut to size - 1 bytes and ended with
// a NUL; its length. Async-signal-safe: no locale, no allocation, no lock.
size_t ag_crash_header(char *buf, size_t size, int sig, const void *addr, int stage);
