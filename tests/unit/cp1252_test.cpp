/*
 * Converts UTF-8 text to single-byte Windows-1252 and compares the bytes, then checks the
 * decoder's sequence lengths on their own. Characters without a counterpart and malformed bytes
 * both become dots.
 */
#include "invoice/cp1252.h"
#include "utf8.h"

#include <gtest/gtest.h>

#include <string_view>

namespace brindlow::invoice {
namespace {

// The views carry their length, so the row with an embedded NUL is compared over all six bytes.
struct Case {
  const char* name;
  std::string_view utf8;
  std::string_view cp1252;
};

// A well-formed character with no counterpart gives one dot however long it is, so the four-byte
// emoji gives one. Malformed input gives a dot per byte: the three-byte surrogate gives three.
constexpr Case kCases[] = {
    {"ascii", "Faktura 2025-03-05_1", "Faktura 2025-03-05_1"},
    {"faroese lower", "áíóúýæøð", "\xE1\xED\xF3\xFA\xFD\xE6\xF8\xF0"},
    {"faroese upper", "ÁÍÓÚÝÆØÐ", "\xC1\xCD\xD3\xDA\xDD\xC6\xD8\xD0"},
    {"euro and the 0x80 row", "€ – — “x” …", "\x80 \x96 \x97 \x93x\x94 \x85"},
    {"greek, one dot per character", "Ωμέγα", "....."},
    {"cyrillic and chinese", "Дом 中文", "... .."},
    {"emoji (four bytes)", "a😀b", "a.b"},
    {"C1 controls are not characters", "\xC2\x81|\xC2\x9D", ".|."},
    {"no-break space and y diaeresis", "\xC2\xA0ÿ", "\xA0\xFF"},
    {"stray continuation byte", "a\x80z", "a.z"},
    {"truncated sequence: a dot per byte", "\xE2\x82z", "..z"},
    {"truncated at the end", "ok\xC3", "ok."},
    {"overlong slash", "\xC0\xAF", ".."},
    {"surrogate", "\xED\xA0\x80", "..."},
    {"beyond U+10FFFF", "\xF4\x90\x80\x80", "...."},
    {"controls pass as bytes", std::string_view("t\tn\n\0!", 6), std::string_view("t\tn\n\0!", 6)},
};

TEST(Cp1252, ConvertsCharacterByCharacter) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toCp1252(c.utf8), c.cp1252);
  }
}

// The second argument is a byte offset; the result is the sequence's length in bytes, or 0.
TEST(Cp1252, DecodesOnlyWellFormedSequences) {
  char32_t cp = 0;
  EXPECT_EQ(decodeUtf8("ø", 0, cp), 2u);
  EXPECT_EQ(cp, U'ø');
  EXPECT_EQ(decodeUtf8("€", 0, cp), 3u);
  EXPECT_EQ(cp, U'€');
  EXPECT_EQ(decodeUtf8("😀", 0, cp), 4u);
  EXPECT_EQ(decodeUtf8("ø", 1, cp), 0u);  // inside the character
  EXPECT_EQ(decodeUtf8("ø", 2, cp), 0u);  // past the end
}

}  // namespace
}  // namespace brindlow::invoice
