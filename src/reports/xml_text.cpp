/*
 * Copies text code point by code point into a form that XML 1.0 can carry, with or without
 * entities. Both functions walk the input with decodeUtf8, where a length of 0 marks a byte that
 * does not decode, and share one test for the characters to drop.
 */
#include "reports/xml_text.h"

#include "utf8.h"

namespace brindlow::reports {
namespace {

bool allowedInXml(char32_t cp) {
  if (cp < 0x20) return cp == '\t' || cp == '\n' || cp == '\r';
  return cp != 0xFFFE && cp != 0xFFFF;
}

}  // namespace

std::string xmlAllowedText(std::string_view text, std::size_t maxCodePoints) {
  std::string out;
  out.reserve(text.size());
  // Counts what reaches the output: a replacement character counts as one, a dropped character as
  // none. The cut therefore never falls inside a UTF-8 sequence.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < text.size() && kept < maxCodePoints;) {
    char32_t cp = 0;
    const std::size_t len = decodeUtf8(text, i, cp);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so decoding resumes at the very next byte and a valid character
      // after a broken one survives.
      ++i;
      ++kept;
      continue;
    }
    if (allowedInXml(cp)) {
      out.append(text.substr(i, len));
      ++kept;
    }
    i += len;
  }
  return out;
}

std::string xmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t len = decodeUtf8(text, i, cp);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    switch (cp) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        if (allowedInXml(cp)) out.append(text.substr(i, len));
    }
    i += len;
  }
  return out;
}

}  // namespace brindlow::reports
