/*
 * Converts times, scaled integers and raw bytes to text and back with integer arithmetic alone, so
 * no digit is lost to rounding. The readers answer refused text with nullopt, and they check its
 * shape before its digits. The functions share no state. readBase64 calls its own writer to test
 * for the one accepted form, while readTime and readFixed enforce theirs through positions and
 * lengths.
 */
#include "export/export_text.h"

#include <fmt/format.h>
#include <sodium.h>

#include <chrono>
#include <cstdint>
#include <limits>

namespace brindlow::exportdoc {
namespace {

using namespace std::chrono;

// The number of `count` digits at `at`, or nothing.
std::optional<int64_t> digitsAt(std::string_view text, std::size_t at, std::size_t count) {
  // Signs and spaces are refused along with other non-digits, which a library number parser might
  // let through.
  if (at + count > text.size()) return std::nullopt;
  int64_t n = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    n = n * 10 + (text[i] - '0');
  }
  return n;
}

}  // namespace

std::string timeText(const Time& t) {
  // In whole seconds and days first, so that no step leaves the 64 bits
  // near either end of their span.
  const int64_t nanos = duration_cast<nanoseconds>(t.wall().time_since_epoch()).count();
  int64_t secs = nanos / 1'000'000'000;
  int64_t fraction = nanos % 1'000'000'000;
  // Division rounds toward zero, so a time before 1970 must borrow a second, and below a day. For
  // -1 ns: fraction becomes 999999999 and secs -1, then inDay 86399 and dayNumber -1, giving
  // 1969-12-31T23:59:59.999999999Z.
  if (fraction < 0) {
    fraction += 1'000'000'000;
    --secs;
  }
  int64_t dayNumber = secs / 86400;
  int64_t inDay = secs % 86400;
  if (inDay < 0) {
    inDay += 86400;
    --dayNumber;
  }
  const year_month_day ymd{sys_days(days(dayNumber))};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:09}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), inDay / 3600,
                     inDay / 60 % 60, inDay % 60, fraction);
}

// The size is tested first, which keeps the fixed indexes below inside the text.
std::optional<Time> readTime(std::string_view text) {
  // "YYYY-MM-DDTHH:MM:SS.nnnnnnnnnZ"
  if (text.size() != 30 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != '.' || text[29] != 'Z') {
    return std::nullopt;
  }
  auto y = digitsAt(text, 0, 4), mo = digitsAt(text, 5, 2), d = digitsAt(text, 8, 2);
  auto h = digitsAt(text, 11, 2), mi = digitsAt(text, 14, 2), s = digitsAt(text, 17, 2);
  auto ns = digitsAt(text, 20, 9);
  if (!y || !mo || !d || !h || !mi || !s || !ns) return std::nullopt;
  const year_month_day ymd{year(static_cast<int>(*y)), month(static_cast<unsigned>(*mo)),
                           day(static_cast<unsigned>(*d))};
  // ok() refuses dates such as 30 February. A second of 60 is refused too, so a leap second cannot
  // be read.
  if (!ymd.ok() || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
  // In 128 bits first: a time is kept as 64-bit nanoseconds, which end in
  // 1677 and 2262.
  const int64_t secondsSinceEpoch =
      duration_cast<seconds>(sys_days(ymd).time_since_epoch()).count() + *h * 3600 + *mi * 60 + *s;
  // Year 9999 passes the checks above, but its roughly 2.5e20 nanoseconds would overflow 64 bits.
  const __int128 nanos = static_cast<__int128>(secondsSinceEpoch) * 1'000'000'000 + *ns;
  if (nanos > std::numeric_limits<int64_t>::max() || nanos < std::numeric_limits<int64_t>::min()) {
    return std::nullopt;
  }
  return Time(Time::WallClock::time_point(
      duration_cast<Time::WallClock::duration>(nanoseconds(static_cast<int64_t>(nanos)))));
}

std::string fixedText(exact::Wide units, int decimals) {
  // Converted to unsigned before negating, because the lowest Wide has no positive counterpart.
  unsigned __int128 magnitude = units < 0 ? -static_cast<unsigned __int128>(units) : units;
  // Written from the last digit backwards: at most 39 digits, a point and a sign.
  char text[48];
  char* at = text + sizeof text;
  // Runs for at least decimals + 1 digits, which supplies the zeros of small values. For -5 with 4
  // decimals it writes 5, 0, 0, 0, then the point and 0, and the sign follows: "-0.0005".
  for (int written = 0; written <= decimals || magnitude != 0; ++written) {
    if (written == decimals) *--at = '.';
    *--at = static_cast<char>('0' + static_cast<int>(magnitude % 10));
    magnitude /= 10;
  }
  if (units < 0) *--at = '-';
  return std::string(at, text + sizeof text);
}

std::optional<exact::Wide> readFixed(std::string_view text, int decimals) {
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  const std::size_t point = text.find('.');
  // With 2 decimals, ".50", "5" and "5.0" are all refused. A second point fails later as a
  // non-digit.
  if (point == std::string_view::npos || point == 0 ||
      text.size() - point - 1 != static_cast<std::size_t>(decimals)) {
    return std::nullopt;
  }
  // One leading zero only, as the writer makes them; 30 digits stay far
  // inside the 128 bits.
  if ((point > 1 && text[0] == '0') || text.size() > 31) return std::nullopt;
  unsigned __int128 magnitude = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == point) continue;
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    magnitude = magnitude * 10 + static_cast<unsigned>(text[i] - '0');
  }
  if (negative && magnitude == 0) return std::nullopt;  // "-0.00" is not written
  const exact::Wide value = static_cast<exact::Wide>(magnitude);
  return negative ? -value : value;
}

std::string base64Text(std::string_view bytes) {
  const std::size_t length = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string text(length, '\0');
  sodium_bin2base64(text.data(), length, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(length - 1);  // the terminating NUL
  return text;
}

std::optional<std::string> readBase64(std::string_view text) {
  // Four characters carry three bytes; the extra 3 cover the rounding down and keep the buffer
  // from being empty.
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, the decoder can succeed after stopping early, so end must also be at the
  // end of the text.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                        nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  // Only the text this writer makes: its padding and no stray bits.
  if (base64Text(bytes) != text) return std::nullopt;
  return bytes;
}

}  // namespace brindlow::exportdoc
