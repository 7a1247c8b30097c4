// The Windows-1252 conversion: decodeUtf8 against a strict reference
// decoder, and toCp1252 against the reference mapping (one byte per
// character, "." for every character the code page lacks and for every
// byte outside well-formed UTF-8).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "check.h"
#include "invoice/cp1252.h"
#include "utf8.h"
#include "utf8_reference.h"

namespace {


// Windows-1252's bytes 0x80..0x9F; 0 where the code page has no character.
constexpr char32_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char referenceByte(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  for (int k = 0; k < 32; ++k) {
    if (kHigh[k] != 0 && kHigh[k] == cp) return static_cast<char>(0x80 + k);
  }
  return '.';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string want;
  for (size_t i = 0; i < in.size();) {
    char32_t ref = 0;
    char32_t got = 0;
    const size_t n = brindlow::fuzz::referenceDecodeUtf8(in, i, ref);
    FUZZ_CHECK(brindlow::decodeUtf8(in, i, got) == n);
    if (n == 0) {
      want.push_back('.');
      ++i;
      continue;
    }
    FUZZ_CHECK(got == ref);
    want.push_back(referenceByte(ref));
    i += n;
  }
  FUZZ_CHECK(brindlow::invoice::toCp1252(in) == want);
  return 0;
}
