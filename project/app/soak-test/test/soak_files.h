// Reading what the soak core wrote on the simulated board: text counts and the items in
// the vendor storage file.
#pragma once
#include <cstddef>
#include <string>

// Number of times needle occurs in text (occurrences do not overlap).
size_t count_of(const std::string &text, const std::string &needle);
// The bytes of item id in the vendor storage file (the last copy), or "<none>".
std::string stored(unsigned id);
