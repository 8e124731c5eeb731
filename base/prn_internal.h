// Shared parts of the printing side's files: WIN.INI reads without the
// 16-bit buffer limits.
#pragma once

#include <string>
#include <vector>

// The key names of a WIN.INI section, in the file's order.
std::vector<std::string> prn_profile_keys(const char *section);
// A key's value read into size bytes (at most size - 1 characters).
std::string prn_profile_value(const char *section, const char *key, int size);
// Field index (0 first) of a comma-separated value; "" when it has none.
std::string prn_comma_field(const std::string &v, int index);
