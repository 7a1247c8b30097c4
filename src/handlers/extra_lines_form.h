// The reader of the invoice form's extra lines.
#pragma once

#include <vector>

#include "http/request.h"
#include "invoice/extra_lines.h"

namespace brindlow {

// Pairs the i-th values of extra_desc, extra_qty, extra_unit and
// extra_price from the request's form. Rows with a blank description or a
// quantity or unit price of 0 (absent or unreadable counts as 0) are
// dropped; a missing or empty unit is "stk". Never fails.
std::vector<invoice::ExtraLine> parseExtraLines(const http::Request& r);

}  // namespace brindlow
