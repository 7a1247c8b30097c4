/*
 * Pins down how text from a request becomes a number. Tables of inputs run through parseInt64 and
 * parseDecimal, which answer 0 for text they can't read, and through decimalTooLarge, which judges
 * the size of a value separately. The last test builds whole requests and reads query, body and
 * path fields through qInt64, formInt64 and pathInt64, where a missing or unreadable field also
 * gives 0.
 */
#include "http/readers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brindlow::http {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(ReadersTest, ParseInt64) {
  struct Case {
    const char* text;
    int64_t want;
  };
  // An integer out of range is held at the nearest limit: 9223372036854775808 is one above the
  // maximum and reads as kMax. Unreadable text gives 0, so a result of 0 does not tell bad input
  // from a real zero.
  constexpr Case kCases[] = {
      {"0", 0},
      {"42", 42},
      {"-4", -4},
      {"+7", 7},
      {"007", 7},
      {"", 0},
      {"-", 0},
      {"+", 0},
      {"abc", 0},
      {"5x", 0},
      {" 5", 0},
      {"5 ", 0},
      {"--5", 0},
      {"+-5", 0},
      {"1.0", 0},
      {"1e3", 0},
      {"0x10", 0},
      {"1_000", 0},
      {"9223372036854775807", kMax},
      {"9223372036854775808", kMax},
      {"12345678901234567890", kMax},  // twenty digits
      {"-9223372036854775808", kMin},
      {"-9223372036854775809", kMin},
      {"-99999999999999999999999999", kMin},
      {"99999999999999999999x", 0},  // saturation never hides a bad character
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseInt64(c.text), c.want);
  }
}

TEST(ReadersTest, ParseDecimal) {
  struct Case {
    const char* text;
    double want;
  };
  // Unlike parseInt64, a number too big for its type gives 0 here instead of the nearest limit;
  // decimalTooLarge is what tells 1e999 from a real zero.
  constexpr Case kCases[] = {
      {"0", 0},
      {"12.5", 12.5},
      {"-3.25", -3.25},
      {"+2", 2},
      {".5", 0.5},
      {"5.", 5},
      {"1e3", 1000},
      {"1.5E-2", 0.015},
      {"-2e+2", -200},
      {"", 0},
      {"abc", 0},
      {"12,5", 0},  // a comma is no decimal mark
      {" 1", 0},
      {"1 ", 0},
      {"1e", 0},
      {"--1", 0},
      {"+-1", 0},
      {"++1", 0},
      {"0x1p3", 0},  // hexadecimal floats are not numbers here
      {"0x10", 0},
      {"NaN", 0},
      {"nan", 0},
      {"-nan", 0},
      {"inf", 0},
      {"-inf", 0},
      {"Infinity", 0},
      {"1e999", 0},
      {"-1e999", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const double got = parseDecimal(c.text);
    EXPECT_TRUE(std::isfinite(got));
    EXPECT_DOUBLE_EQ(got, c.want);
  }
}

// At most 12 digits before the decimal point, however the number is written.
TEST(ReadersTest, DecimalTooLarge) {
  struct Case {
    const char* text;
    bool tooLarge;
  };
  // The value counts, not the digits typed: 12345678901234e-3 is 12345678901.234, eleven digits
  // before the point, and passes, while 0.000001e18 is 1e12, thirteen digits, and does not.
  // Malformed text is not too large, but the infinities are.
  constexpr Case kCases[] = {
      {"999999999999.99", false},
      {"-999999999999", false},
      {"1000000000000", true},
      {"-1000000000000", true},
      {"+1000000000000.5", true},
      {"0000000000000001", false},  // leading zeros are no digits of the number
      {"1e11", false},
      {"9.99e11", false},
      {"1e12", true},
      {"0.5e12", false},
      {"0.000001e18", true},
      {"12345678901234e-3", false},
      {"1e308", true},
      {"1e400", true},       // beyond a double
      {"-1e99999999999999999999", true},
      {"1e-400", false},     // as near 0 as a double cannot hold
      {"1e-99999999999999999999", false},
      {"0", false},
      {"0e999", false},
      {"inf", true},
      {"-Infinity", true},
      {"nan", false},        // reads as 0
      {"", false},
      {"abc", false},
      {"1e", false},
      {"12,5", false},
      {"++1e20", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decimalTooLarge(c.text), c.tooLarge);
  }
}

Request makeReq(const char* target, const char* body) {
  Request req;
  // EXPECT, because gtest's ASSERT macros return without a value and so do not compile in a
  // function that returns a Request.
  EXPECT_TRUE(makeRequest("POST", target, {{"Content-Type", "application/x-www-form-urlencoded"}}, body, req));
  return req;
}

TEST(ReadersTest, RequestReaders) {
  // company_id stands in both query and body with different values, so the result shows which
  // source a reader took.
  Request r = makeReq("/x?company_id=5&twice=1&twice=2&bad=abc", "company_id=3&only_body=8");
  EXPECT_EQ(qInt64(r, "company_id"), 5);
  EXPECT_EQ(qInt64(r, "only_body"), 0);
  EXPECT_EQ(qInt64(r, "twice"), 1);
  EXPECT_EQ(qInt64(r, "bad"), 0);
  EXPECT_EQ(qInt64(r, "missing"), 0);
  EXPECT_EQ(formInt64(r, "company_id"), 3);  // body first
  EXPECT_EQ(formInt64(r, "only_body"), 8);
  EXPECT_EQ(formInt64(r, "twice"), 1);

  Request q = makeReq("/x?company_id=5", "");
  EXPECT_EQ(formInt64(q, "company_id"), 5);  // no body field: the query's

  // Set by hand, since no router has matched this request.
  r.pathValues = {{"id", "12"}, {"word", "new"}};
  EXPECT_EQ(pathInt64(r, "id"), 12);
  EXPECT_EQ(pathInt64(r, "word"), 0);
  EXPECT_EQ(pathInt64(r, "missing"), 0);
}

}  // namespace
}  // namespace brindlow::http
