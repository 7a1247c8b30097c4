/*
 * Turns the form's four parallel lists of extra-line values into checked invoice lines.
 * parseExtraLines walks the descriptions, keeps each row as typed, then trims the description and
 * parses both figures; a row becomes a line only when both are readable and not zero. figureFault
 * words the refusals. Lines can be filled even when an error is set, so a caller must look at the
 * error first.
 */
#include "handlers/extra_lines_form.h"

#include <utf8proc.h>

#include <fmt/format.h>

#include <string_view>

#include "http/readers.h"
#include "utf8.h"

namespace brindlow {
namespace {

bool isWhiteSpace(char32_t cp) {
  // Unicode files these under control characters, not separators, so the category test below would
  // miss them. The no-break space U+00A0 needs no entry: it is in ZS.
  if (cp == '\t' || cp == '\n' || cp == '\v' || cp == '\f' || cp == '\r' || cp == 0x85) {
    return true;
  }
  const utf8proc_category_t cat = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
  return cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL ||
         cat == UTF8PROC_CATEGORY_ZP;
}

// Removes leading and trailing white space (Unicode's, not only ASCII's).
std::string_view trimSpace(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    char32_t cp = 0;
    const std::size_t len = decodeUtf8(s, start, cp);
    if (len == 0 || !isWhiteSpace(cp)) break;
    start += len;
  }
  std::size_t end = start;  // just past the last character that is not white space
  for (std::size_t i = start; i < s.size();) {
    char32_t cp = 0;
    std::size_t len = decodeUtf8(s, i, cp);
    const bool space = len != 0 && isWhiteSpace(cp);
    // A byte that does not decode counts as one character that is not white space, so the loop
    // moves on and the byte is kept.
    if (len == 0) len = 1;
    i += len;
    if (!space) end = i;
  }
  return s.substr(start, end - start);
}

// A request can send fewer quantities, units or prices than descriptions; the missing ones read as
// empty instead of running past the list.
std::string_view nth(const std::vector<std::string_view>& values, std::size_t i) {
  return i < values.size() ? values[i] : std::string_view();
}

}  // namespace

std::string figureFault(std::string_view what, exact::Fault fault, int maxDecimals) {
  switch (fault) {
    case exact::Fault::TooManyDecimals:
      return fmt::format("{} may have at most {} decimals.", what, maxDecimals);
    case exact::Fault::TooManyDigits:
      return fmt::format("{} may have at most {} digits before the point.", what,
                         exact::kMaxIntegerDigits);
    // An unreadable figure gets no message, so parseExtraLines drops its row without an error.
    case exact::Fault::None:
    case exact::Fault::NotANumber:
      break;
  }
  return {};
}

ExtraLinesForm parseExtraLines(const http::Request& r) {
  const auto descs = r.form.all("extra_desc");
  const auto qtys = r.form.all("extra_qty");
  const auto units = r.form.all("extra_unit");
  const auto prices = r.form.all("extra_price");

  ExtraLinesForm form;
  for (std::size_t i = 0; i < descs.size(); ++i) {
    form.typed.push_back({std::string(descs[i]), std::string(nth(qtys, i)),
                          std::string(nth(units, i)), std::string(nth(prices, i))});
    const std::string_view desc = trimSpace(descs[i]);
    if (desc.empty()) continue;
    // Unreadable counts as 0, which drops the row; too precise is refused.
    const exact::Parsed qty = exact::parseDecimal(nth(qtys, i));
    const exact::Parsed price = exact::parseDecimal(nth(prices, i));
    // The line's name is spelt out only for a fault: most lines have none.
    if (form.error.empty() && qty.fault != exact::Fault::None) {
      form.error = figureFault(fmt::format("Extra line {}: the quantity", i + 1), qty.fault, exact::kMaxDecimals);
    }
    if (form.error.empty() && price.fault != exact::Fault::None) {
      form.error =
          figureFault(fmt::format("Extra line {}: the unit price", i + 1), price.fault, exact::kMaxDecimals);
    }
    if (qty.fault != exact::Fault::None || price.fault != exact::Fault::None) continue;
    std::string_view unit = nth(units, i);
    if (unit.empty()) unit = "stk";
    if (qty.value.isZero() || price.value.isZero()) continue;
    form.lines.push_back({.Description = std::string(desc),
                          .Quantity = qty.value,
                          .Unit = std::string(unit),
                          .UnitPrice = price.value});
  }
  return form;
}

}  // namespace brindlow
