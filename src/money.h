// Amounts, hours and percentages as the screens and the invoice print them.
//
//   money(1234.5) == "1234.50"
#pragma once

#include <string>

namespace brindlow {

// "%.2f": two decimals, the nearest to the exact binary value, halves to
// even (12 -> "12.00", -3.456 -> "-3.46", 0.125 -> "0.12").
std::string money(double v);

}  // namespace brindlow
