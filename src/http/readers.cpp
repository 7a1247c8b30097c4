#include "http/readers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace brindlow::http {

int64_t parseInt64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  // Accumulate the magnitude as unsigned so that the negative limit, whose
  // magnitude has no positive int64, still reads exactly.
  constexpr uint64_t kMaxPositive = std::numeric_limits<int64_t>::max();
  const uint64_t limit = negative ? kMaxPositive + 1 : kMaxPositive;
  uint64_t magnitude = 0;
  bool saturated = false;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<uint64_t>(c - '0');
    if (saturated || magnitude > (limit - digit) / 10) {
      saturated = true;  // keep checking that the rest are digits
      continue;
    }
    magnitude = magnitude * 10 + digit;
  }
  if (saturated) magnitude = limit;
  if (!negative) return static_cast<int64_t>(magnitude);
  return magnitude == kMaxPositive + 1 ? std::numeric_limits<int64_t>::min()
                                       : -static_cast<int64_t>(magnitude);
}

double parseDecimal(std::string_view text) {
  // from_chars takes a '-' but no '+'; a second sign after '+' stays unreadable.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-') || text.starts_with('+')) return 0;
  }
  if (text.empty()) return 0;
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return 0;
  return value;
}

bool decimalTooLarge(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-') || text.starts_with('+')) return false;
  }
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (ptr != end || (ec != std::errc() && ec != std::errc::result_out_of_range)) return false;
  if (ec == std::errc() && !std::isfinite(value)) return std::isinf(value);
  // Read from the text itself, so that a number beyond a double's range
  // (which from_chars does not tell from one too close to 0) counts too:
  // the power of ten of the first digit that is not 0, plus the exponent.
  if (text.starts_with('-')) text.remove_prefix(1);
  const std::size_t e = text.find_first_of("eE");
  const std::string_view mantissa = text.substr(0, e);
  int64_t exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = text.substr(e + 1);
    const bool negative = digits.starts_with('-');
    if (digits.starts_with('-') || digits.starts_with('+')) digits.remove_prefix(1);
    const auto read = std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
    if (read.ec == std::errc::result_out_of_range) exponent = std::numeric_limits<int64_t>::max() / 2;
    if (negative) exponent = -exponent;
  }
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return false;  // 0
  const int64_t power = first < point ? static_cast<int64_t>(point - first - 1)
                                      : -static_cast<int64_t>(first - point);
  return power + exponent >= kMaxIntegerDigits;
}

int64_t qInt64(const Request& r, std::string_view name) { return parseInt64(r.query.get(name)); }

int64_t formInt64(const Request& r, std::string_view name) { return parseInt64(r.form.get(name)); }

int64_t pathInt64(const Request& r, std::string_view name) { return parseInt64(r.pathValue(name)); }

}  // namespace brindlow::http
