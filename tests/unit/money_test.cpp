/*
 * Runs tables of figures through the money code and compares the printed strings. One part covers
 * money(), which formats a double directly; the rest covers the exact types, where text becomes a
 * Decimal through parseDecimal or dec, and times and percentOf turn Decimals into an Ore amount
 * that print writes out. The two halves round differently on purpose: the double 2.675 prints as
 * 2.67, while the typed figure 2.675 times 1 gives 2.68.
 */
#include "money.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "exact_figures.h"

namespace brindlow {
namespace {

// Two decimals of the exact binary value, halves to even: what every
// screen and the invoice print.
TEST(MoneyTest, TwoDecimalsOfTheExactValue) {
  struct Case {
    double value;
    const char* expected;
  };
  // A negative value that rounds to nothing keeps its sign here, so -0.001 prints as -0.00. The
  // exact types further down drop it: -0.0049 times 1 prints as 0.00.
  constexpr Case kCases[] = {
      {0, "0.00"},          {12, "12.00"},        {1234.5, "1234.50"},
      {1000000, "1000000.00"}, {-250, "-250.00"}, {1e7, "10000000.00"},
      {1e15, "1000000000000000.00"},
      {-3.456, "-3.46"},    {1234567.891, "1234567.89"},
      {2.005, "2.00"},      {2.675, "2.67"},  // stored just below the half
      {0.125, "0.12"},      {0.375, "0.38"},  // exact halves go to even
      {1.0 / 3, "0.33"},    {100.0 / 3, "33.33"},
      {-0.001, "-0.00"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(money(c.value), c.expected);
  }
}

}  // namespace
}  // namespace brindlow

namespace brindlow::exact {
namespace {

// Limits apply to the value, not to the characters typed. An exponent is worked in first, so 1e-5
// has five decimals and fails a limit of four, while 2.5E-3 is 0.0025 and passes. Before the
// point, twelve digits are the most accepted: 999999999999.9999 parses, but 1e12 has thirteen and
// is TooManyDigits.
TEST(ExactMoneyTest, ParsesTypedFigures) {
  struct Case {
    const char* typed;
    int maxDecimals;
    Fault fault;
    const char* printed;  // of the value, when it parses
  };
  const Case kCases[] = {
      {"12", 4, Fault::None, "12.00"},
      {"12.345", 4, Fault::None, "12.345"},
      {"-0.0001", 4, Fault::None, "-0.0001"},
      {"+7.5", 4, Fault::None, "7.50"},
      {".5", 4, Fault::None, "0.50"},
      {"5.", 4, Fault::None, "5.00"},
      {"1.23450000", 4, Fault::None, "1.2345"},   // trailing zeros are not decimals
      {"000000000000001", 4, Fault::None, "1.00"},  // nor leading zeros digits
      {"999999999999.9999", 4, Fault::None, "999999999999.9999"},
      {"1e2", 4, Fault::None, "100.00"},
      {"2.5E-3", 4, Fault::None, "0.0025"},
      {"1.23456", 4, Fault::TooManyDecimals, ""},
      {"1e-5", 4, Fault::TooManyDecimals, ""},
      {"12.345", 2, Fault::TooManyDecimals, ""},
      {"12.50", 2, Fault::None, "12.50"},
      {"1000000000000", 4, Fault::TooManyDigits, ""},
      {"1e12", 4, Fault::TooManyDigits, ""},
      {"", 4, Fault::NotANumber, ""},
      {"-", 4, Fault::NotANumber, ""},
      {".", 4, Fault::NotANumber, ""},
      {"12,5", 4, Fault::NotANumber, ""},
      {"+-1", 4, Fault::NotANumber, ""},
      {" 1", 4, Fault::NotANumber, ""},
      {"1e", 4, Fault::NotANumber, ""},
      {"inf", 4, Fault::NotANumber, ""},
      {"1.2.3", 4, Fault::NotANumber, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.typed);
    const Parsed p = parseDecimal(c.typed, c.maxDecimals);
    EXPECT_EQ(p.fault, c.fault);
    // The value is compared just for rows that parse, so the empty strings in the failing rows are
    // placeholders and not expected output.
    if (c.fault == Fault::None) {
      EXPECT_EQ(print(p.value), c.printed);
    }
  }
}

// Every rounding goes half away from zero, on both sides of zero.
TEST(ExactMoneyTest, ProductsRoundHalfAwayFromZeroToTheOre) {
  struct Case {
    const char* a;
    const char* b;
    const char* amount;
  };
  constexpr Case kCases[] = {
      {"1.42", "950", "1349.00"},     {"2.08", "950", "1976.00"},
      {"0.67", "950", "636.50"},      {"0.33", "100", "33.00"},
      {"0.005", "1", "0.01"},         {"-0.005", "1", "-0.01"},
      {"0.0049", "1", "0.00"},        {"-0.0049", "1", "0.00"},
      {"1.5", "0.0333", "0.05"},      {"-1.5", "0.0333", "-0.05"},   // 0.04995
      {"12.345", "1", "12.35"},       {"2.675", "1", "2.68"},        // no binary halves
      {"1.2345", "9.9999", "12.34"},  {"999999999999.9999", "999999999999.9999",
                                       "999999999999999800000000.00"},
      {"0", "123", "0.00"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.a) + " x " + c.b);
    EXPECT_EQ(print(times(dec(c.a), dec(c.b))), c.amount);
    // The swapped product must give the same amount, so the rounding cannot depend on which factor
    // is the hours and which the rate.
    EXPECT_EQ(print(times(dec(c.b), dec(c.a))), c.amount);
  }
}

// The base is a whole number of øre and the rounding happens once, on the øre. For 9900 øre at 25
// percent the result is 2475 øre, printed as 24.75; 99999 at 99.99 percent is 99989.0001 øre,
// printed as 999.89.
TEST(ExactMoneyTest, PercentagesRoundHalfAwayFromZeroToTheOre) {
  struct Case {
    Wide ore;
    const char* percent;
    const char* vat;
  };
  constexpr Case kCases[] = {
      {10000, "25", "25.00"},  {9900, "25", "24.75"},  {1, "50", "0.01"},
      {-1, "50", "-0.01"},     {3, "12.5", "0.00"},    {4, "12.5", "0.01"},  // 0.375, 0.5 øre
      {-4, "12.5", "-0.01"},   {123456, "0", "0.00"},  {99999, "99.99", "999.89"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.percent);
    EXPECT_EQ(print(percentOf(Ore{c.ore}, dec(c.percent))), c.vat);
  }
}

// Two roundings follow each other: minutes to whole seconds, then those seconds to hundredths of
// an hour. For example, 85 minutes are 5100 s or 1.41667 h, printed as 1.42, and 0.29 minutes are
// 17.4 s, taken as 17 s or 0.0047 h, printed as 0.00.
TEST(ExactMoneyTest, HoursOfWholeSecondsRoundToTwoDecimals) {
  struct Case {
    double minutes;
    const char* hours;
  };
  constexpr Case kCases[] = {
      {0, "0.00"},         {20, "0.33"},     {40, "0.67"},     {85, "1.42"},
      {125, "2.08"},       {90, "1.50"},     {0.3, "0.01"},    // 18 s = 0.005 h, away from zero
      {0.29, "0.00"},      {1001, "16.68"},
      {10.5 / 60, "0.00"},  // 10.5 s are 11 whole seconds, 0.0031 h
      {1e-12, "0.00"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.minutes);
    EXPECT_EQ(print(hoursOfMinutes(c.minutes)), c.hours);
  }
  // The argument is in nanoseconds. Half a second rounds away from zero, so 10.5 s gives 11 and
  // -10.5 s gives -11, while one nanosecond less than the half gives 10.
  EXPECT_EQ(wholeSeconds(10'500'000'000), 11);
  EXPECT_EQ(wholeSeconds(10'499'999'999), 10);
  EXPECT_EQ(wholeSeconds(-10'500'000'000), -11);
}

// A double such as 0.1 or 12.345 is only near the typed figure, so fromDouble has to settle on the
// nearest value with four decimals to give that figure back. Values out of range stop at the
// largest figure the parser accepts.
TEST(ExactMoneyTest, StoredDoublesComeBackAsTheTypedFigure) {
  struct Case {
    double stored;
    const char* printed;
  };
  constexpr Case kCases[] = {
      {950, "950.00"}, {12.345, "12.345"}, {0.1, "0.10"},   {2.675, "2.675"},
      {-99.9999, "-99.9999"}, {123456789012.3456, "123456789012.3456"},
      {1e300, "999999999999.9999"},  // held, not overflowed
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.printed);
    EXPECT_EQ(print(fromDouble(c.stored)), c.printed);
  }
  // NaN compares false with every number, so a range check like the one that holds 1e300 may not
  // catch it; the result has to be the default Decimal.
  EXPECT_EQ(fromDouble(std::numeric_limits<double>::quiet_NaN()), Decimal{});
}

// print keeps at least two decimals, whereas printShort drops trailing zeros and then a bare
// point, so 12.50 becomes 12.5 and 25 stays 25.
TEST(ExactMoneyTest, PrintsShortAndOre) {
  EXPECT_EQ(printShort(dec("12.50")), "12.5");
  EXPECT_EQ(printShort(dec("25")), "25");
  EXPECT_EQ(printShort(dec("-0.25")), "-0.25");
  EXPECT_EQ(print(Ore{-5}), "-0.05");
  EXPECT_EQ(print(Ore{0}), "0.00");
  EXPECT_EQ(print(Ore{134583}), "1345.83");
  // Beyond 64 bits (products of typed figures can be).
  const Wide beyond = static_cast<Wide>(100'000'000'000'000'000) * 1000 + 5;
  // The value is 10^20 + 5, too large for a 64-bit literal. It is therefore built from 10^17, cast
  // to Wide before the multiplication so that the product is computed in the wide type.
  EXPECT_EQ(print(Ore{beyond}), "1000000000000000000.05");
  EXPECT_EQ(print(Ore{-beyond}), "-1000000000000000000.05");
  // The same count reads differently by type: an Ore counts hundredths, a Decimal ten-thousandths,
  // so the final 5 prints as .05 above and as .0005 here.
  EXPECT_EQ(print(Decimal{beyond}), "10000000000000000.0005");
  EXPECT_DOUBLE_EQ(toDouble(Ore{134583}), 1345.83);
}

}  // namespace
}  // namespace brindlow::exact
