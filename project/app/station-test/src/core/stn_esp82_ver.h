// The radio bridge's firmware version from the first line that
// "/oem/usr/bin/vstore_cli esp82_ver" prints, shared by the info answer and the test item.
#pragma once
#include <cstddef>

// The text between the first two double quotes (empty quotes: no version), or the line
// itself without trailing CR and LF; at most 63 characters. vstore_cli's failed read
// ("... read failed") and its blank value ("(empty/blank)") give an empty text.
void stn_esp82_version(const char *line, char *out, size_t size);
