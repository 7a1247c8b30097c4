/*
 * Escapes text in one left-to-right pass; the returning form only reserves room and leaves the
 * work to the appending form.
 */
#include "http/html_escape.h"

namespace brindlow::http {

std::string escapeHtmlWith(std::string_view text, std::string_view quot, std::string_view apos) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  appendEscapedHtmlWith(out, text, quot, apos);
  return out;
}

// `text` must not view `out` itself, whose storage may move as it grows.
void appendEscapedHtmlWith(std::string& out, std::string_view text, std::string_view quot, std::string_view apos) {
  size_t from = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    std::string_view ref;
    switch (text[at]) {
      case '&': ref = "&amp;"; break;
      case '<': ref = "&lt;"; break;
      case '>': ref = "&gt;"; break;
      case '"': ref = quot; break;
      case '\'': ref = apos; break;
      default: continue;
    }
    out.append(text, from, at - from);
    out += ref;
    from = at + 1;
  }
  // The tail after the last reference: for "a<b", from is 2 and "b" remains. When the text ends in
  // an escaped character, from equals its size, which append accepts as an empty run.
  out.append(text, from, std::string_view::npos);
}

}  // namespace brindlow::http
