// The integer and decimal readers: parseInt64 against a reference reader,
// parseDecimal against strtod on well-formed numbers (and 0 for what is not
// a number), and the request readers against the form they read from.
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "check.h"
#include "http/readers.h"
#include "http/request.h"

namespace {

using namespace brindlow::http;


bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Yields 0 for an empty text, a lone sign or a non-digit anywhere, and clamps a number out of
// range to the nearest int64_t limit.
int64_t referenceInt64(std::string_view s) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return 0;
  __int128 value = 0;
  for (; i < s.size(); ++i) {
    if (!isDigit(s[i])) return 0;
    // Once the value passes 2^64 it stops growing, so it stays below about 10 * 2^64 and cannot
    // overflow 128 bits. The loop still reads on, because a later non-digit must turn even a huge
    // number into 0: thirty nines give the maximum, thirty nines and an "x" give 0.
    if (value <= (static_cast<__int128>(1) << 64)) value = value * 10 + (s[i] - '0');
  }
  // Negated before clamping, so "-9223372036854775808" is reached exactly.
  if (negative) value = -value;
  if (value > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (value < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

// [+-]? (digits [. digits?] | . digits) ([eE] [+-]? digits)?
bool wellFormedDecimal(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // Counts digits on both sides of the point, so "5." and ".5" pass while "." and "+" fail.
  size_t digits = 0;
  while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  return i == s.size();
}

// Characters that can stand in no spelling of a number at all.
bool hasForeignCharacter(std::string_view s) {
  for (const char c : s) {
    // Letters pass because strtod has spellings such as "inf", "nan" and "0x1p3".
    const bool numberish = isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           c == '+' || c == '-' || c == '.' || c == '_';
    if (!numberish) return true;
  }
  return false;
}

void checkDecimal(std::string_view s) {
  const double got = parseDecimal(s);
  FUZZ_CHECK(std::isfinite(got));
  if (s.empty() || hasForeignCharacter(s)) {
    FUZZ_CHECK(got == 0);  // blanks, commas, quotes: not a number
    return;
  }
  // Texts like "inf", "0x10" or "1e+" get no further check than being read as something finite.
  if (!wellFormedDecimal(s)) return;
  const std::string copy(s);
  // strtod sets errno on a range error but never clears it; a stale ERANGE would let an ordinary
  // number pass as 0 below.
  errno = 0;
  const double want = std::strtod(copy.c_str(), nullptr);
  // Tested before ERANGE, which overflow sets too: "1e999" must give 0, not infinity.
  if (!std::isfinite(want)) {
    FUZZ_CHECK(got == 0);  // overflow
  } else if (errno == ERANGE || (want != 0 && std::fabs(want) < DBL_MIN)) {
    FUZZ_CHECK(got == want || got == 0);  // underflow: the tiny value or 0
  } else {
    FUZZ_CHECK(got == want);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string a = in.ConsumeRandomLengthString(64);
  const std::string query = in.ConsumeRandomLengthString(256);
  const std::string body = in.ConsumeRemainingBytesAsString();

  FUZZ_CHECK(parseInt64(a) == referenceInt64(a));
  checkDecimal(a);

  Request req;
  // A refused request skips only the query and form checks; the path checks below still run.
  if (makeRequest("POST", "/r?" + query, {{"Content-Type", "application/x-www-form-urlencoded"}},
                  body, req)) {
    for (const char* name : {"id", "company_id", "a"}) {
      FUZZ_CHECK(qInt64(req, name) == parseInt64(req.query.get(name)));
      FUZZ_CHECK(formInt64(req, name) == parseInt64(req.form.get(name)));
      checkDecimal(req.form.get(name));
      FUZZ_CHECK(parseInt64(req.form.get(name)) == referenceInt64(req.form.get(name)));
    }
  }
  // No router runs here, so the path value is set by hand.
  req.pathValues = {{"id", a}};
  FUZZ_CHECK(pathInt64(req, "id") == referenceInt64(a));
  FUZZ_CHECK(pathInt64(req, "other") == 0);
  return 0;
}
