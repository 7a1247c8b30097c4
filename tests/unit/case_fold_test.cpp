#include "repository/case_fold.h"

#include <gtest/gtest.h>

#include <string>

namespace brindlow::repository {
namespace {

struct Case {
  const char* name;
  std::string text;
  std::string key;
};

const Case kCases[] = {
    {"ascii", "Alpha BETA", "alpha beta"},
    {"two-byte letter", "\xC3\x98rn", "\xC3\xB8rn"},                    // Ørn -> ørn
    {"simple mapping keeps one code point", "\xC4\xB0", "i"},             // İ -> i, not i + dot
    {"capital sharp s", "\xE1\xBA\x9E", "\xC3\x9F"},                      // ẞ -> ß
    {"sigma has no final form", "\xCE\xA3\xCE\xA3", "\xCF\x83\xCF\x83"},  // ΣΣ -> σσ
    {"four-byte letter", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},         // Deseret 𐐀 -> 𐐨
    {"no case", "123 _-", "123 _-"},
    {"empty", "", ""},
    {"stray byte kept", "A\xFF" "B", "a\xFF" "b"},
    {"truncated sequence kept", "Z\xC3", "z\xC3"},
    {"overlong form kept", "\xC0\xAFX", "\xC0\xAFx"},
    {"surrogate kept", "\xED\xA0\x80Q", "\xED\xA0\x80q"},
    {"embedded nul kept", std::string("A\0B", 3), std::string("a\0b", 3)},
};

TEST(CaseFoldTest, FoldsEachCodePointToItsSimpleLowerCase) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(foldCase(c.text), c.key);
  }
}

TEST(CaseFoldTest, KeysCompareByCodePoint) {
  // ø (U+00F8) is above z, so Ørn sorts after zeta however it is cased.
  EXPECT_LT(foldCase("zeta"), foldCase("\xC3\x98rn"));
  EXPECT_LT(foldCase("Alpha"), foldCase("beta"));
  // A raw byte 0xFF sorts above every valid sequence, as its byte value says.
  EXPECT_LT(foldCase("\xF0\x90\x90\x80"), foldCase("\xFF"));
}

}  // namespace
}  // namespace brindlow::repository
