// The checks a save makes before it changes anything.
#include "handlers/form_checks.h"

#include <gtest/gtest.h>

#include <string>

namespace brindlow {
namespace {

// An empty result means the form may be saved. Fields are checked in the order of the list passed
// in, not of the form, so "rate=%FF&name=%FF" complains about Name.
TEST(FormProblemTest, NamesTheFirstFailingFieldByItsLabel) {
  const std::string cap(kMaxInvoiceTextBytes, 'x');
  struct Case {
    const char* name;
    std::string encoded;
    // 0 switches the length check off. Otherwise the cap is inclusive: exactly
    // kMaxInvoiceTextBytes passes and one byte more is refused.
    std::size_t maxTextBytes;
    const char* problem;
  };
  const Case kCases[] = {
      {"all fine", "name=Acme&rate=12.5", 0, ""},
      {"absent fields are fine", "", 0, ""},
      {"invalid UTF-8", "name=%FF&rate=1", 0, "Invalid text in Name."},
      {"broken escape", "name=100%", 0, "Invalid text in Name."},
      {"NUL", "name=a%00", 0, "Invalid text in Name."},
      {"a later value of the field", "name=ok&name=%FF", 0, "Invalid text in Name."},
      {"fields in the order given", "rate=%FF&name=%FF", 0, "Invalid text in Name."},
      {"a number field's text", "rate=%FF", 0, "Invalid text in Hourly rate."},
      {"number too large", "rate=1000000000000", 0, "Rate is too large."},
      {"number beyond a double", "rate=1e999", 0, "Rate is too large."},
      {"negative too large", "rate=-1e13", 0, "Rate is too large."},
      {"12 digits are fine", "rate=999999999999.99", 0, ""},
      {"unreadable numbers are left to the reader", "rate=abc", 0, ""},
      {"no cap: a long text passes", "name=" + cap + "x", 0, ""},
      {"at the cap", "name=" + cap, kMaxInvoiceTextBytes, ""},
      {"past the cap", "name=" + cap + "x", kMaxInvoiceTextBytes, "Name is too long (at most 64 KiB)."},
      {"numbers are not capped as texts", "rate=" + std::string(kMaxInvoiceTextBytes, '0') + "1",
       kMaxInvoiceTextBytes, ""},
      {"other fields are not looked at", "other=%FF&x=" + cap + "x", kMaxInvoiceTextBytes, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Parsing does not reject bad escapes or bytes; the check below has to find them.
    const http::Form form = http::Form::Parse(c.encoded);
    // The third text marks a number field and is its message when the value is too large:
    // 999999999999.99 passes, 1000000000000 does not. Such a field is exempt from the text cap, so
    // a very long row of zeros ending in 1 passes.
    EXPECT_EQ(formProblem(form, {{"name", "Name"}, {"rate", "Hourly rate", "Rate is too large."}},
                          c.maxTextBytes),
              c.problem);
  }
}

}  // namespace
}  // namespace brindlow
