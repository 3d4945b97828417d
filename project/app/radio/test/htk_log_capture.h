// Unit-test stand-in of htk_log(): keeps every line for the tests to read.
#pragma once
#include <string>
#include <vector>

std::vector<std::string> &htk_log_lines();
bool htk_logged(const std::string &needle);
