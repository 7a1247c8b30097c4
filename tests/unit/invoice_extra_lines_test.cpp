/*
 * Checks how parseExtraLines turns the repeated extra_* fields of an invoice form into billable
 * lines. The tests send a URL-encoded POST through http::makeRequest and inspect the result: lines
 * holds the usable rows with exact decimals, typed holds the rows as the user entered them, and
 * error carries a message when a figure is too precise. The parse() helper returns only lines, so
 * the test that needs error and typed builds its requests itself.
 */
#include "handlers/extra_lines_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exact_figures.h"

namespace brindlow {
namespace {

using invoice::ExtraLine;

// A non-empty query is appended to the target, so one request can carry the same field names in
// both the URL and the body.
std::vector<ExtraLine> parse(const std::string& body, const std::string& query = "") {
  http::Request r;
  const bool ok = http::makeRequest(
      "POST", "/invoice" + (query.empty() ? "" : "?" + query),
      {{"Content-Type", "application/x-www-form-urlencoded"}}, body, r);
  EXPECT_TRUE(ok);
  return parseExtraLines(r).lines;
}

TEST(InvoiceExtraLines, RowsPairTheIthValuesOfTheFourNames) {
  const auto lines = parse(
      "extra_desc=Hosting&extra_qty=1&extra_unit=stk&extra_price=250"
      "&extra_desc=Support&extra_qty=2.5&extra_unit=t%C3%ADmar&extra_price=800");
  // A fatal check, because the lines below index both rows.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Description, "Hosting");
  EXPECT_EQ(lines[0].Quantity, exact::dec("1"));
  EXPECT_EQ(lines[0].Unit, "stk");
  EXPECT_EQ(lines[0].UnitPrice, exact::dec("250"));
  EXPECT_EQ(lines[1].Description, "Support");
  EXPECT_EQ(lines[1].Quantity, exact::dec("2.5"));
  EXPECT_EQ(lines[1].Unit, "tímar");
  EXPECT_EQ(lines[1].UnitPrice, exact::dec("800"));
}

TEST(InvoiceExtraLines, UnusableRowsAreDropped) {
  struct Case {
    const char* name;
    const char* body;
    std::size_t kept;
  };
  // In a form body + decodes to a space and %09 to a tab; %C2%A0 and %E3%80%80 are U+00A0 and
  // U+3000, so blank includes Unicode spaces. A negative price is kept for discounts, while a
  // quantity of zero drops the row. In the last case the single description fixes the row count at
  // 1, whatever the second quantity and price hold.
  constexpr Case kCases[] = {
      {"blank description", "extra_desc=+%09+&extra_qty=1&extra_price=5", 0},
      {"no-break spaces only", "extra_desc=%C2%A0%E3%80%80&extra_qty=1&extra_price=5", 0},
      {"empty quantity", "extra_desc=a&extra_qty=&extra_price=5", 0},
      {"empty price", "extra_desc=a&extra_qty=1&extra_price=", 0},
      {"decimal comma", "extra_desc=a&extra_qty=1%2C5&extra_price=5", 0},
      {"zero quantity", "extra_desc=a&extra_qty=0&extra_price=5", 0},
      {"not a number", "extra_desc=a&extra_qty=two&extra_price=5", 0},
      {"a discount stays", "extra_desc=Rabat&extra_qty=1&extra_price=-100", 1},
      {"exponent", "extra_desc=a&extra_qty=1e2&extra_price=5", 1},
      {"no values at all", "", 0},
      {"values beyond the descriptions are ignored",
       "extra_desc=a&extra_qty=1&extra_qty=2&extra_price=5&extra_price=6", 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse(c.body).size(), c.kept);
  }
}

TEST(InvoiceExtraLines, DescriptionIsTrimmedAndUnitDefaultsToStk) {
  const auto lines = parse(
      "extra_desc=++Hosting+%0A&extra_qty=1&extra_price=5"
      "&extra_desc=Second&extra_qty=3&extra_price=7");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Description, "Hosting");
  EXPECT_EQ(lines[0].Unit, "stk");  // no extra_unit sent at all
  EXPECT_EQ(lines[1].Unit, "stk");

  // Only an empty unit is replaced by stk; one with text in it is kept, spaces included.
  const auto kept = parse("extra_desc=a&extra_qty=1&extra_unit=+t%C3%ADmar+&extra_price=5"
                          "&extra_desc=b&extra_qty=1&extra_unit=&extra_price=5");
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].Unit, " tímar ");  // the unit is not trimmed
  EXPECT_EQ(kept[1].Unit, "stk");
}

TEST(InvoiceExtraLines, QueryValuesFollowTheBodyValues) {
  // The values of each name are collected from the body first and then from the query, so row 0
  // comes wholly from the body and row 1 wholly from the query.
  const auto lines = parse("extra_desc=body&extra_qty=1&extra_price=5",
                           "extra_desc=query&extra_qty=2&extra_price=6");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Description, "body");
  EXPECT_EQ(lines[1].Description, "query");
  EXPECT_EQ(lines[1].Quantity, exact::dec("2"));
}

// A figure more precise than an invoice keeps is refused with a message
// naming the row, not silently rounded; the rows stay as typed for the form.
TEST(InvoiceExtraLines, TooPreciseFiguresAreRefused) {
  struct Case {
    const char* name;
    const char* body;
    const char* error;
  };
  // The limit applies to the value, not to the typed text: 1.234500 equals 1.2345 and passes,
  // while 1e-5 is 0.00001 and has five decimals. An empty error means the figures were accepted.
  constexpr Case kCases[] = {
      {"four decimals are kept", "extra_desc=a&extra_qty=1.2345&extra_price=9.9999", ""},
      {"trailing zeros do not count", "extra_desc=a&extra_qty=1.234500&extra_price=5", ""},
      {"five decimals in the quantity", "extra_desc=a&extra_qty=1.23456&extra_price=5",
       "Extra line 1: the quantity may have at most 4 decimals."},
      {"five decimals in the price, second row",
       "extra_desc=a&extra_qty=1&extra_price=5&extra_desc=b&extra_qty=1&extra_price=0.00001",
       "Extra line 2: the unit price may have at most 4 decimals."},
      {"an exponent that makes five decimals", "extra_desc=a&extra_qty=1e-5&extra_price=5",
       "Extra line 1: the quantity may have at most 4 decimals."},
      {"thirteen digits", "extra_desc=a&extra_qty=1&extra_price=1234567890123",
       "Extra line 1: the unit price may have at most 12 digits before the point."},
      {"a row without a description is not looked at", "extra_desc=&extra_qty=1.23456&extra_price=5",
       ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    http::Request r;
    ASSERT_TRUE(http::makeRequest("POST", "/invoice",
                                  {{"Content-Type", "application/x-www-form-urlencoded"}}, c.body, r));
    const ExtraLinesForm form = parseExtraLines(r);
    EXPECT_EQ(form.error, c.error);
    EXPECT_FALSE(form.typed.empty());  // every row comes back as typed
  }
  http::Request r;
  ASSERT_TRUE(http::makeRequest("POST", "/invoice",
                                {{"Content-Type", "application/x-www-form-urlencoded"}},
                                "extra_desc=a&extra_qty=1.2345&extra_unit=t%C3%ADmar&extra_price=9.9999", r));
  const ExtraLinesForm form = parseExtraLines(r);
  ASSERT_EQ(form.lines.size(), 1u);
  EXPECT_EQ(exact::print(form.lines[0].Quantity), "1.2345");
  // The exact product is 12.34487655, printed as 12.34. Rounding the factors to two decimals first
  // would give 1.23 × 10.00 = 12.30, so this shows that all four decimals take part.
  EXPECT_EQ(exact::print(exact::times(form.lines[0].Quantity, form.lines[0].UnitPrice)), "12.34");
  ASSERT_EQ(form.typed.size(), 1u);
  EXPECT_EQ(form.typed[0].qty, "1.2345");
  EXPECT_EQ(form.typed[0].unit, "tímar");
}

}  // namespace
}  // namespace brindlow
