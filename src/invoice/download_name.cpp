/*
 * Builds the file name of an invoice PDF and quotes text for a header. Only the assignment name
 * goes through sanitize; the invoice number enters the name unchanged, so a quote or line feed in
 * it is escaped only when the name passes through quoted.
 */
#include "invoice/download_name.h"

#include <fmt/format.h>
#include <utf8proc.h>

#include "utf8.h"

namespace brindlow::invoice {
namespace {

// Letters, marks, numbers, punctuation, symbols and the ASCII space; other
// spaces, controls, format characters and unassigned code points are not.
bool isPrintable(char32_t cp) {
  if (cp < 0x80) return cp >= 0x20 && cp < 0x7F;
  // Private-use characters fall to the default too, so quoted writes U+E000 as an escape.
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN: case UTF8PROC_CATEGORY_MC: case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC: case UTF8PROC_CATEGORY_PD: case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE: case UTF8PROC_CATEGORY_PI: case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM: case UTF8PROC_CATEGORY_SC: case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string sanitize(std::string_view name) {
  // Only ASCII survives, and no byte of a multi-byte character is ASCII,
  // so working byte by byte gives the same as working per character.
  std::string out;
  // Underscores are not merged: in "a – b" the dash is dropped and both spaces stay, giving
  // "a__b". A name with nothing to keep gives an empty string.
  for (char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        c == '-' || c == '_') {
      out.push_back(c);
    } else if (c == ' ') {
      out.push_back('_');
    }
  }
  return out;
}

std::string downloadFileName(std::string_view invoiceNumber, std::string_view assignmentName) {
  return fmt::format("faktura_{}_{}.pdf", invoiceNumber, sanitize(assignmentName));
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t len = decodeUtf8(text, i, cp);
    if (len == 0) {
      // The cast matters where char is signed: a byte such as 0xFF would otherwise be formatted as
      // a negative number.
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    // Moved on before the branches, which is why the character's own bytes are found at i - len
    // below.
    i += len;
    // Tested before isPrintable, which accepts both characters and would let them through without
    // their backslash.
    if (cp == '"' || cp == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(cp));
    } else if (isPrintable(cp)) {
      out.append(text.substr(i - len, len));
    } else if (cp == '\a') {
      out += "\\a";
    } else if (cp == '\b') {
      out += "\\b";
    } else if (cp == '\f') {
      out += "\\f";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp == '\v') {
      out += "\\v";
    } else if (cp < 0x20 || cp == 0x7F) {
      // Each of the last three forms relies on the tests above having taken the lower values.
      // U+0085, a control beyond ASCII, therefore gets four digits, not two.
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(cp));
    } else if (cp < 0x10000) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(cp));
    } else {
      out += fmt::format("\\U{:08x}", static_cast<unsigned>(cp));
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace brindlow::invoice
