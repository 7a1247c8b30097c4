// The texts and figures that the invoice prints.
#include <gtest/gtest.h>

#include <string>

#include "exact_figures.h"
#include "invoice/invoice_pdf.h"

namespace brindlow::invoice {
namespace {

TEST(InvoiceText, VatLabelShowsThePercentageWithoutTrailingZeros) {
  struct Case {
    const char* percent;
    const char* label;
  };
  // Zeros are dropped only at the end of the decimals, and the point goes with them when none are
  // left: 12.50 becomes 12.5, 25.00 becomes 25, and a plain 0 stays.
  constexpr Case kCases[] = {
      {"25", "25% MVG"},  {"25.00", "25% MVG"}, {"12.5", "12.5% MVG"}, {"12.50", "12.5% MVG"},
      {"13.75", "13.75% MVG"}, {"0", "0% MVG"}, {"0.5", "0.5% MVG"}, {"99.99", "99.99% MVG"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.percent);
    EXPECT_EQ(vatLabel(exact::dec(c.percent)), c.label);
  }
}

TEST(InvoiceText, StripTaskNumberDropsOnlyALeadingNumber) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A prefix goes when everything before the first separator is a digit. The minus in -1 and the
  // letter in 1a fail that test, and 12-Backend has no separator, since the spaces around the dash
  // are part of it.
  constexpr Case kCases[] = {
      {"12 - Backend", "Backend"},
      {"1 - API - v2", "API - v2"},      // only the first " - " counts
      {" - no number", "no number"},     // nothing before it is all digits too
      {"7 - ", ""},
      {"Backend - API", "Backend - API"},
      {"1a - x", "1a - x"},
      {"-1 - x", "-1 - x"},
      {"12-Backend", "12-Backend"},
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(stripTaskNumber(c.in), c.out);
  }
}

TEST(InvoiceText, ShortenDescriptionKeepsWholeCharacters) {
  // Lengths are counted in bytes, and in UTF-8 ø takes two and € three. Up to 45 bytes print
  // whole; a longer text keeps at most 42, which with the three dots makes 45 again. After 40
  // letters the € fills bytes 40 to 42 counted from zero, so a cut at 42 would split it and only
  // the 40 letters stay. The byte 0xFF does not continue a character, so the cut need not move
  // back for it.
  const std::string a40(40, 'a'), a41(41, 'a'), a42(42, 'a');
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const Case kCases[] = {
      {"45 bytes print whole", std::string(45, 'x'), std::string(45, 'x')},
      {"46 bytes keep 42", std::string(46, 'x'), std::string(42, 'x') + "..."},
      {"45 bytes ending in ø print whole", a42 + "ø" + "a", a42 + "ø" + "a"},
      // The cut at 42 would split ø (bytes 41 and 42): keep 41 bytes.
      {"ø across the cut", a41 + "ø" + "bbb", a41 + "..."},
      {"ø just inside the cut", a40 + "ø" + "bbbb", a40 + "ø..."},
      {"€ across the cut", a40 + "€" + "bbb", a40 + "..."},
      {"broken bytes count one each", std::string(46, '\xFF'), std::string(42, '\xFF') + "..."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shortenDescription(c.in), c.out);
  }
}

TEST(InvoiceText, FooterLines) {
  struct Case {
    const char* name;
    const char *fromName, *address, *vat, *phone, *email, *web;
    const char* first;
    const char* second;
  };
  // The first line puts a slash before any address, even when there is no name in front of it. The
  // second joins the details that are filled in, in the fixed order VAT number, phone, email, web;
  // an empty one leaves neither a label nor a separator behind.
  constexpr Case kCases[] = {
      {"name and address", "Brindlow", "Gøta 1", "", "", "", "", "Brindlow / Gøta 1", ""},
      {"address without a name", "", "Gøta 1", "", "", "", "", " / Gøta 1", ""},
      {"name only", "Brindlow", "", "", "", "", "", "Brindlow", ""},
      {"all four details", "B", "", "654321", "123456", "a@b.fo", "b.fo", "B",
       "V-tal: 654321 / tlf.: 123456 / teldupostur: a@b.fo / heimasíða: b.fo"},
      {"some details", "", "", "654321", "", "a@b.fo", "", "",
       "V-tal: 654321 / teldupostur: a@b.fo"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    invoiceInput in;
    in.FromName = c.fromName;
    in.FromAddress = c.address;
    in.FromVAT = c.vat;
    in.FromPhone = c.phone;
    in.FromEmail = c.email;
    in.FromWeb = c.web;
    const auto [first, second] = footerLines(in);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(second, c.second);
  }
}

}  // namespace
}  // namespace brindlow::invoice
