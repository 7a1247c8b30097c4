/*
 * Decodes UTF-8 step by step and writes one byte for each character or malformed byte, so the
 * result is never longer than the input.
 */
#include "invoice/cp1252.h"

#include <array>
#include <cstdint>

#include "utf8.h"

namespace brindlow::invoice {
namespace {

// The code points that Windows-1252 places in 0x80..0x9F (0 = unassigned).
constexpr std::array<char16_t, 32> kHighTable = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98
};

// The Windows-1252 byte of `cp`, or '.' when it has none.
char cp1252Byte(char32_t cp) {
  if (cp < 0x80) return static_cast<char>(cp);
  // From U+00A0 to U+00FF the byte equals the code point; only 0x80..0x9F needs the table.
  if (cp >= 0xA0 && cp <= 0xFF) return static_cast<char>(cp);
  for (std::size_t i = 0; i < kHighTable.size(); ++i) {
    // The index gives the byte: U+2019 stands at 18 and becomes 0x92.
    if (kHighTable[i] != 0 && kHighTable[i] == cp) return static_cast<char>(0x80 + i);
  }
  return '.';
}

}  // namespace

std::string toCp1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    const std::size_t len = decodeUtf8(utf8, i, cp);
    // Only one byte is skipped, so a good character right after a bad byte is still decoded.
    if (len == 0) {
      out.push_back('.');
      ++i;
      continue;
    }
    out.push_back(cp1252Byte(cp));
    i += len;
  }
  return out;
}

}  // namespace brindlow::invoice
