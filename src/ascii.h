// ASCII case-insensitive comparison, as header names, configuration keys
// and host names are compared. Bytes outside A-Z compare as they are, so
// UTF-8 text is never folded here (see repository/case_fold.h for that).
#pragma once

#include <algorithm>
#include <string_view>

namespace brindlow {

constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

constexpr bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace brindlow
