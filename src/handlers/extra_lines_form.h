// The reader of the invoice form's extra lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "http/request.h"
#include "invoice/extra_lines.h"

namespace brindlow {

// One submitted row as typed, to show the form again with it.
struct TypedExtraLine {
  std::string desc, qty, unit, price;
};

struct ExtraLinesForm {
  std::vector<invoice::ExtraLine> lines;
  std::vector<TypedExtraLine> typed;  // every row with a description slot
  std::string error;                  // the first refused figure; empty when none
};

// Pairs the i-th values of extra_desc, extra_qty, extra_unit and
// extra_price from the request's form. Rows with a blank description or a
// quantity or unit price of 0 (absent or unreadable counts as 0) are
// dropped; a missing or empty unit is "stk". A quantity or price with more
// than four decimals or twelve digits before the point is refused: `error`
// names the first such row.
ExtraLinesForm parseExtraLines(const http::Request& r);

// The message for a refused figure, "MVG % may have at most 2 decimals.";
// empty for a figure that is not refused.
std::string figureFault(std::string_view what, exact::Fault fault, int maxDecimals);

}  // namespace brindlow
