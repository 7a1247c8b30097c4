// Money and the figures an invoice is made of, kept exactly.
//
// Amounts are whole øre, typed figures (rates, quantities, unit prices, the
// VAT percentage) exact decimals with at most four decimals; every rounding
// goes half away from zero, and nothing is ever summed in binary floating
// point, so that a printed line's quantity × price is its printed amount and
// the totals are the sums of what is printed.
//
//   auto qty = exact::parseDecimal("1.5");           // 1.5
//   exact::Ore amount = exact::times(qty.value, exact::fromDouble(950));
//   exact::print(amount) == "1425.00"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brindlow {

// "%.2f" of a double, for the figures that are not money: the rates and
// percentages that the settings forms show again as they hold them.
std::string money(double v);

namespace exact {

// Wide enough for any product of two typed figures (12 digits and 4
// decimals each) and for sums of many of them.
using Wide = __int128;

// A decimal with at most four decimals, as ten-thousandths.
struct Decimal {
  Wide tenThousandths = 0;
  bool isZero() const { return tenThousandths == 0; }
  friend bool operator==(const Decimal&, const Decimal&) = default;
};

// a + b, held at the nearest end of the range where it would not fit (no
// typed invoice comes near it; see saturatedProduct).
inline Wide saturatedSum(Wide a, Wide b) {
  Wide sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  const Wide most = static_cast<Wide>(~static_cast<unsigned __int128>(0) >> 1);
  return a < 0 ? -most : most;
}

// a × b, held at the nearest end of the range where it would not fit.
Wide saturatedProduct(Wide a, Wide b);

// An amount in whole øre.
struct Ore {
  Wide value = 0;
  Ore& operator+=(Ore o) {
    value = saturatedSum(value, o.value);
    return *this;
  }
  friend Ore operator+(Ore a, Ore b) { return Ore{saturatedSum(a.value, b.value)}; }
  friend bool operator==(const Ore&, const Ore&) = default;
};

inline constexpr int kMaxDecimals = 4;
inline constexpr int kMaxIntegerDigits = 12;

enum class Fault {
  None,
  NotANumber,       // empty, a comma, an exponent, letters...
  TooManyDecimals,  // more decimals than allowed (trailing zeros do not count)
  TooManyDigits,    // more than kMaxIntegerDigits before the point (leading zeros do not count)
};

struct Parsed {
  Decimal value;
  Fault fault = Fault::None;
};

// A typed figure: an optional sign, digits, optionally a point with more
// digits (at least one digit in all), and optionally an exponent ("1e2").
// At most `maxDecimals` decimals (0 to 4).
Parsed parseDecimal(std::string_view typed, int maxDecimals = kMaxDecimals);

// A stored double (which came from a typed figure of at most four
// decimals) back as that figure: its nearest four-decimal value. Not a
// finite number gives 0; magnitudes of 10^12 and more, beyond what a form
// takes, are held at the largest typed figure, 999999999999.9999, so that
// products and sums stay far inside Wide.
Decimal fromDouble(double v);

// Hours of a duration in whole seconds, rounded to two decimals.
Decimal hoursOfSeconds(int64_t seconds);

// A duration the store keeps as minutes (a double) as the hours an invoice
// bills for it: whole seconds, as hours rounded to two decimals.
Decimal hoursOfMinutes(double minutes);

// A duration the store keeps as minutes (a double), to the nanosecond.
int64_t nanosOfMinutes(double minutes);
// Nanoseconds to whole seconds, rounded.
int64_t wholeSeconds(int64_t nanos);

// a × b rounded to the øre.
Ore times(Decimal a, Decimal b);
// amount × percent / 100, rounded to the øre.
Ore percentOf(Ore amount, Decimal percent);

// Two decimals, or three or four when the figure has them: "12.00",
// "12.345", "-0.0001".
std::string print(Decimal d);
// The same onto the end of `out`, for long tables of figures.
void appendPrinted(std::string& out, Decimal d);
// Without trailing zeros or a point when nothing follows it: "12.5", "25".
std::string printShort(Decimal d);
// Two decimals: "1345.83", "-0.05".
std::string print(Ore o);
void appendPrinted(std::string& out, Ore o);

// The nearest double, for the store's records.
double toDouble(Ore o);
double toDouble(Decimal d);

// n / d rounded half away from zero; d > 0.
Wide divideRounded(Wide n, Wide d);

}  // namespace exact
}  // namespace brindlow
