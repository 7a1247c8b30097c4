// The download's file name and its quoting in Content-Disposition.
#include <gtest/gtest.h>

#include <string_view>

#include "invoice/download_name.h"

namespace brindlow::invoice {
namespace {

// Spaces become underscores, while punctuation other than '-' and '_', control characters and
// non-ASCII text disappear. In "Web shop – fase 2" the dash goes but the space on each side stays
// as '_', hence two in a row. A name with nothing to keep gives an empty string.
TEST(InvoiceDownload, SanitizeKeepsSafeAsciiOnly) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  constexpr Case kCases[] = {
      {"Web shop – fase 2", "Web_shop__fase_2"},
      {"Backend_v2-final", "Backend_v2-final"},
      {"Føroyar", "Froyar"},
      {"Ωμέγα", ""},
      {"a/b\\c:d*e?\"f\" <g>|h.pdf", "abcdef_ghpdf"},
      {"tab\tand\nbreak", "tabandbreak"},
      {"broken \xFF\xC3", "broken_"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(sanitize(c.in), c.out);
  }
}

// The underscores before the number and before the name are fixed, so two empty parts still leave
// "faktura__.pdf".
TEST(InvoiceDownload, FileName) {
  EXPECT_EQ(downloadFileName("2025-03-05_1", "Web shop – fase 2"),
            "faktura_2025-03-05_1_Web_shop__fase_2.pdf");
  EXPECT_EQ(downloadFileName("", "Ωμέγα"), "faktura__.pdf");
}

// Expected values are raw strings, so their backslashes are literal. Inputs like "bell\x01" "del"
// are split because the hex escape would otherwise swallow the 'd' and 'e' after it. The NUL case
// passes its length, since a string_view built from a plain literal stops at the first NUL.
TEST(InvoiceDownload, QuotedEscapesWhatIsNotPrintable) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  constexpr Case kCases[] = {
      {"faktura_1_x.pdf", R"("faktura_1_x.pdf")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(back\slash)", R"("back\\slash")"},
      {"line\nbreak\r\ttab", R"("line\nbreak\r\ttab")"},
      {"\a\b\f\v", R"("\a\b\f\v")"},
      {"bell\x01" "del\x7f", R"("bell\x01del\x7f")"},
      {std::string_view("nul\0", 4), R"("nul\x00")"},
      {"Tórshavn €", R"("Tórshavn €")"},  // printable beyond ASCII stays
      {"Ωμέγα 中文", R"("Ωμέγα 中文")"},
      {"soft\u00ADhyphen", R"("soft\u00adhyphen")"},  // a format character
      {"no\u00A0break", R"("no\u00a0break")"},  // only the ASCII space is printable
      {"line\u2028sep", R"("line\u2028sep")"},
      {"tag\U000E0041", R"("tag\U000e0041")"},
      {"bad\xFF" "byte\xC3", R"("bad\xffbyte\xc3")"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(quoted(c.in), c.out);
  }
}

}  // namespace
}  // namespace brindlow::invoice
