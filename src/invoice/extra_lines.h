// The extra invoice lines that are not timed work (pieces, fixed prices),
// and their reader from the submitted invoice form.
#pragma once

#include <string>
#include <vector>

#include "http/request.h"

namespace brindlow::invoice {

struct ExtraLine {
  std::string Description;
  double Quantity = 0;
  std::string Unit;
  double UnitPrice = 0;
};

// Pairs the i-th values of extra_desc, extra_qty, extra_unit and
// extra_price from the request's form. Rows with a blank description or a
// quantity or unit price of 0 (absent or unreadable counts as 0) are
// dropped; a missing or empty unit is "stk". Never fails.
std::vector<ExtraLine> parseExtraLines(const http::Request& r);

}  // namespace brindlow::invoice
