#include "money.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace brindlow {

std::string money(double v) { return fmt::format("{:.2f}", v); }

namespace exact {
namespace {

constexpr Wide kScale = 10000;  // of Decimal

// The decimal digits of n >= 0, written backwards from `end`; the first.
// In 64 bits when n fits them: a division of 128 bits is a call each.
char* digitsBefore(char* end, Wide n, int atLeast) {
  char* p = end;
  if (n <= static_cast<Wide>(UINT64_MAX)) {
    auto v = static_cast<uint64_t>(n);
    do {
      *--p = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
  } else {
    do {
      *--p = static_cast<char>('0' + static_cast<int>(n % 10));
      n /= 10;
    } while (n != 0);
  }
  while (end - p < atLeast) *--p = '0';
  return p;
}

// The sign, the integer part and `decimals` decimals (at most
// `scaleDigits`) of `n` units of 10^-`scaleDigits`.
// Onto the end of `out`: the figure's characters, built backwards in a
// buffer of its own.
void appendScaled(std::string& out, Wide n, int scaleDigits, int decimals) {
  const bool negative = n < 0;
  if (negative) n = -n;
  int64_t scale = 1;
  for (int i = 0; i < scaleDigits; ++i) scale *= 10;
  char buf[96];
  char* end = buf + sizeof buf;
  Wide whole = 0, frac = 0;
  if (n <= static_cast<Wide>(INT64_MAX)) {  // a division of 128 bits is a call
    const auto v = static_cast<uint64_t>(n), by = static_cast<uint64_t>(scale);
    whole = v / by;
    frac = v % by;
  } else {
    whole = n / scale;
    frac = n % scale;
  }
  char* fracStart = digitsBefore(end, frac, scaleDigits);
  char* p = fracStart;
  if (decimals > 0) *--p = '.';
  p = digitsBefore(p, whole, 1);
  if (negative) *--p = '-';
  out.append(p, fracStart + decimals);
}

std::string printScaled(Wide n, int scaleDigits, int decimals) {
  std::string out;
  appendScaled(out, n, scaleDigits, decimals);
  return out;
}

int significantDecimals(Decimal d) {
  const Wide v = d.tenThousandths;
  // In 64 bits when it fits: a division of 128 bits is a call.
  const bool fits = v > INT64_MIN && v <= INT64_MAX;
  int64_t frac = fits ? static_cast<int64_t>(v) % int64_t{10000} : static_cast<int64_t>(v % kScale);
  if (frac < 0) frac = -frac;
  int n = 4;
  while (n > 0 && frac % 10 == 0) {
    frac /= 10;
    --n;
  }
  return n;
}

}  // namespace

// a × b, held at the nearest end of the range where it would not fit. The
// forms cap every figure far below that; this only keeps a figure handed
// to the library directly from being undefined.
Wide saturatedProduct(Wide a, Wide b) {
  Wide product = 0;
  if (!__builtin_mul_overflow(a, b, &product)) return product;
  const Wide most = static_cast<Wide>(~static_cast<unsigned __int128>(0) >> 1);
  return (a < 0) != (b < 0) ? -most : most;
}

Wide divideRounded(Wide n, Wide d) {
  // In 64 bits when both fit (a division of 128 bits is a call): the same
  // steps below, with 2 × |r| inside 64 bits by the bound on d.
  constexpr Wide kFits = static_cast<Wide>(1) << 62;
  if (n > -kFits && n < kFits && d > -kFits && d < kFits) {
    const auto n64 = static_cast<int64_t>(n), d64 = static_cast<int64_t>(d);
    int64_t q = n64 / d64;
    const int64_t r = n64 % d64;
    if (2 * (r < 0 ? -r : r) >= d64) q += n64 < 0 ? -1 : 1;
    return q;
  }
  Wide q = n / d;
  const Wide r = n % d;  // has the sign of n
  if (2 * (r < 0 ? -r : r) >= d) q += n < 0 ? -1 : 1;
  return q;
}

Parsed parseDecimal(std::string_view s, int maxDecimals) {
  Parsed p;
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  auto allDigits = [](std::string_view t) {
    for (char c : t) {
      if (c < '0' || c > '9') return false;
    }
    return true;
  };
  // An exponent ("1e2", "2.5E-3") moves the point; browsers send what was
  // typed into a number field, and such a field takes it.
  int exponent = 0;
  if (const std::size_t e = s.find_first_of("eE"); e != std::string_view::npos) {
    std::string_view exp = s.substr(e + 1);
    s = s.substr(0, e);
    bool expNegative = false;
    if (!exp.empty() && (exp.front() == '+' || exp.front() == '-')) {
      expNegative = exp.front() == '-';
      exp.remove_prefix(1);
    }
    if (exp.empty() || exp.size() > 3 || !allDigits(exp)) return {{}, Fault::NotANumber};
    for (char c : exp) exponent = exponent * 10 + (c - '0');
    if (expNegative) exponent = -exponent;
  }
  const std::size_t point = s.find('.');
  const std::string_view typedWhole = s.substr(0, point);
  const std::string_view typedFrac =
      point == std::string_view::npos ? std::string_view() : s.substr(point + 1);
  if (typedWhole.empty() && typedFrac.empty()) return {{}, Fault::NotANumber};
  if (!allDigits(typedWhole) || !allDigits(typedFrac)) return {{}, Fault::NotANumber};
  // All digits, and where the point stands among them after the exponent.
  std::string all = std::string(typedWhole) + std::string(typedFrac);
  long pointAt = static_cast<long>(typedWhole.size()) + exponent;
  if (pointAt < 0) {
    all.insert(0, static_cast<std::size_t>(-pointAt), '0');
    pointAt = 0;
  }
  if (static_cast<std::size_t>(pointAt) > all.size()) all.append(static_cast<std::size_t>(pointAt) - all.size(), '0');
  std::string_view whole = std::string_view(all).substr(0, static_cast<std::size_t>(pointAt));
  std::string_view frac = std::string_view(all).substr(static_cast<std::size_t>(pointAt));
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  while (!frac.empty() && frac.back() == '0') frac.remove_suffix(1);
  if (whole.size() > static_cast<std::size_t>(kMaxIntegerDigits)) return {{}, Fault::TooManyDigits};
  if (frac.size() > static_cast<std::size_t>(maxDecimals)) return {{}, Fault::TooManyDecimals};

  Wide n = 0;
  for (char c : whole) n = n * 10 + (c - '0');
  for (std::size_t i = 0; i < 4; ++i) n = n * 10 + (i < frac.size() ? frac[i] - '0' : 0);
  p.value.tenThousandths = negative ? -n : n;
  return p;
}

Decimal fromDouble(double v) {
  if (!std::isfinite(v)) return {};
  constexpr double kLimit = 1e12;
  if (v >= kLimit || v <= -kLimit) {
    const Wide most = static_cast<Wide>(1'000'000'000'000) * kScale - 1;
    return {v < 0 ? -most : most};
  }
  // A double read from a typed figure of at most four decimals lies far
  // nearer to that figure than half a ten-thousandth, so rounding its exact
  // binary value to four decimals gives the figure back.
  const Parsed p = parseDecimal(fmt::format("{:.4f}", v));
  return p.value;
}

Decimal hoursOfSeconds(int64_t seconds) {
  const Wide hundredths = divideRounded(static_cast<Wide>(seconds) * 100, 3600);
  return {hundredths * 100};
}

Decimal hoursOfMinutes(double minutes) { return hoursOfSeconds(wholeSeconds(nanosOfMinutes(minutes))); }

int64_t nanosOfMinutes(double minutes) {
  if (!std::isfinite(minutes)) return 0;
  constexpr double kMostMinutes = 9.2e18 / 60e9;  // what int64 nanoseconds hold
  if (minutes > kMostMinutes) minutes = kMostMinutes;
  if (minutes < -kMostMinutes) minutes = -kMostMinutes;
  return std::llround(minutes * 60e9);
}

int64_t wholeSeconds(int64_t nanos) {
  return static_cast<int64_t>(divideRounded(nanos, 1'000'000'000));
}

Ore times(Decimal a, Decimal b) {
  // ten-thousandths × ten-thousandths = 10^-8; øre are 10^-2.
  return {divideRounded(saturatedProduct(a.tenThousandths, b.tenThousandths), 1'000'000)};
}

Ore percentOf(Ore amount, Decimal percent) {
  // øre × (percent × 10^4) / 100 / 10^4 = øre × tenThousandths / 10^6.
  return {divideRounded(saturatedProduct(amount.value, percent.tenThousandths), 1'000'000)};
}

std::string print(Decimal d) {
  std::string out;
  appendPrinted(out, d);
  return out;
}

void appendPrinted(std::string& out, Decimal d) {
  const int n = significantDecimals(d);
  appendScaled(out, d.tenThousandths, 4, n < 2 ? 2 : n);
}

std::string printShort(Decimal d) { return printScaled(d.tenThousandths, 4, significantDecimals(d)); }

std::string print(Ore o) { return printScaled(o.value, 2, 2); }

void appendPrinted(std::string& out, Ore o) { appendScaled(out, o.value, 2, 2); }

double toDouble(Ore o) { return static_cast<double>(o.value) / 100; }

double toDouble(Decimal d) { return static_cast<double>(d.tenThousandths) / 10000; }

}  // namespace exact
}  // namespace brindlow
