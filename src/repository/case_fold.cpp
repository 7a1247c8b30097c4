/*
 * Builds a key for case-insensitive sorting by decoding each code point, lower-casing it and
 * encoding it again.
 */
#include "repository/case_fold.h"

#include <utf8proc.h>

#include "utf8.h"

namespace brindlow::repository {

std::string foldCase(std::string_view text) {
  std::string key;
  key.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t codePoint = 0;
    const std::size_t length = decodeUtf8(text, pos, codePoint);
    if (length == 0) {
      key.push_back(text[pos]);
      ++pos;
      continue;
    }
    // Four bytes hold any UTF-8 sequence. The mapped character can differ in length from its
    // source: U+023A takes two bytes, its lower case U+2C65 three.
    utf8proc_uint8_t encoded[4];
    const utf8proc_ssize_t written =
        utf8proc_encode_char(utf8proc_tolower(static_cast<utf8proc_int32_t>(codePoint)), encoded);
    key.append(reinterpret_cast<const char*>(encoded), static_cast<size_t>(written));
    pos += length;
  }
  return key;
}

}  // namespace brindlow::repository
