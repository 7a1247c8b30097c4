#include "repository/case_fold.h"

#include <utf8proc.h>

namespace brindlow::repository {

std::string foldCase(std::string_view text) {
  std::string key;
  key.reserve(text.size());
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto size = static_cast<utf8proc_ssize_t>(text.size());
  utf8proc_ssize_t pos = 0;
  while (pos < size) {
    utf8proc_int32_t codePoint = 0;
    const utf8proc_ssize_t length = utf8proc_iterate(bytes + pos, size - pos, &codePoint);
    if (length <= 0) {
      key.push_back(text[static_cast<size_t>(pos)]);
      ++pos;
      continue;
    }
    utf8proc_uint8_t encoded[4];
    const utf8proc_ssize_t written = utf8proc_encode_char(utf8proc_tolower(codePoint), encoded);
    key.append(reinterpret_cast<const char*>(encoded), static_cast<size_t>(written));
    pos += length;
  }
  return key;
}

}  // namespace brindlow::repository
